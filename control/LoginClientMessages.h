#pragma once
// The window messages the login client posts to the control's window. Their
// wParam and lParam carry 32-bit values: a channel in wParam is its 32-bit
// pattern (-1 arrives as 0xFFFFFFFF); packed 16-bit halves arrive as the
// unsigned 32-bit value; a plain number in lParam (percent, error code)
// keeps its sign.

#include <cstdint>

#include "platform/ui/MessageQueue.h"

namespace Ovix {

// wParam = (camera count & 0xFFFF) << 16 | (channel & 0xFFFF);
// lParam = (product code & 0xFFFF) << 16 | (product type & 0xFFFF).
inline constexpr std::uint32_t WM_LOGIN_CONNECTED = Ui::WM_USER + 1000;
// wParam = channel; lParam = (user value & 0xFFFF) << 16 | (close reason & 0xFFFF).
inline constexpr std::uint32_t WM_LOGIN_DISCONNECTED = Ui::WM_USER + 1001;
// wParam = channel; lParam = 0: the peer answered the hello with bytes that
// hold no hello reply (WM_LOGIN_DISCONNECTED with reason 2 follows).
inline constexpr std::uint32_t WM_LOGIN_HELLO_UNREADABLE = Ui::WM_USER + 1002;
// wParam = channel; lParam = 0: this side refused the device (the login
// client keeps the reason for Tolvaris_LoginClient::takeClientRefusal;
// WM_LOGIN_DISCONNECTED with reason 27 follows).
inline constexpr std::uint32_t WM_LOGIN_CLIENT_REFUSAL = Ui::WM_USER + 1003;
// wParam = channel; lParam = 0: the login's TLS handshake failed, not by this
// side's refusal (the login client keeps why for
// Tolvaris_LoginClient::takeTlsFailure; WM_LOGIN_DISCONNECTED with reason
// 27 follows).
inline constexpr std::uint32_t WM_LOGIN_TLS_FAILURE = Ui::WM_USER + 1004;
// wParam = channel; lParam = percent of the payload sent.
inline constexpr std::uint32_t WM_UPGRADE_PROGRESS = Ui::WM_USER + 1011;
// wParam = channel; lParam = upgrade error code.
inline constexpr std::uint32_t WM_UPGRADE_ERROR = Ui::WM_USER + 1012;
// wParam = channel; lParam = 0.
inline constexpr std::uint32_t WM_UPGRADE_SUCCEEDED = Ui::WM_USER + 1013;
// wParam = 0, lParam = 0: the progress dialog's Cancel button.
inline constexpr std::uint32_t WM_UPGRADE_CANCEL = Ui::WM_USER + 1014;

// The packed halves of the two login messages.
inline constexpr std::uint32_t packHalves(std::int32_t high, std::int32_t low) {
    return (static_cast<std::uint32_t>(high) & 0xFFFFu) << 16 | (static_cast<std::uint32_t>(low) & 0xFFFFu);
}

}  // namespace Ovix
