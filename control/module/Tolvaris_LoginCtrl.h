#pragma once
// The login control a page creates and scripts: it turns the page's connect
// calls into one login through its login client, and the login client's
// window messages into events (NetworkInfo, Address, Connected,
// Disconnected) and error message boxes titled "LoginCtrl" in the language
// chosen by IFire. A login as "adminupgrade" uploads a firmware file
// instead, with a file dialog and a modal progress dialog.
//
// Everything runs on the thread that created the control (the host's UI
// thread); the login client's worker only posts messages to the control's
// window. The control gets the host's message queue and UI services from
// its site; without a site it makes its own on the calling thread.
//
// IFire also starts the remote connection service's client manager, whose
// local proxy listens on 127.0.0.1 on the first free port from 8176 (the
// environment's OVIX_LOCAL_PROXY_PORT may name another first port, 0 for one
// the system chooses). A connect call then sets the manager's service server
// when it uses the name service, and hands the login client the local
// proxy's address and this host's NAT type as the manager last discovered
// it. When no port can be opened the control runs without a manager: NAT
// type 0, and a device reached only through the local proxy is no device.

#include <cstdint>
#include <memory>

#include "core/text/G2String.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Interfaces.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/UiServices.h"
#include "qiv/QivClientManagerListener.h"

namespace Ovix {

class ProgressDlg;
class QivClientManager;
class Tolvaris_LoginClient;
class ZemnaQuerier;

// The customer web-service endpoint holder the control keeps; nothing uses
// it yet.
class TrabAuthenticator {
public:
    TrabAuthenticator();
    virtual ~TrabAuthenticator();

    struct Settings {
        std::int32_t connectTimeout = 10;
        std::int32_t sendTimeout = 10;
        std::int32_t receiveTimeout = 10;
        G2Locale locale = G2Locale::Utf8;
    };

    G2String endpoint;
    Settings settings;
};

class CTolvaris_LoginCtrl final
    : public Com::DispatchObject<CTolvaris_LoginCtrl, Com::IConnectionPointContainer, Com::IProvideClassInfo2,
                                 Com::IObjectWithSite, Ui::IViewObject, Com::IPersistPropertyBag,
                                 Com::ISpecifyPropertyPages>,
      public QivClientManagerListener {
public:
    // The local proxy's first port, and how many ports IFire tries from it.
    static constexpr std::uint16_t kFirstLocalPort = 8176;
    static constexpr std::uint32_t kLocalPortAttempts = 64;

    static const Com::DispatchTable<CTolvaris_LoginCtrl>& dispatchTable();

    CTolvaris_LoginCtrl();
    ~CTolvaris_LoginCtrl() override;

    // --- automation
    void IFire(std::int16_t langId, std::int16_t oemId);
    std::int16_t IConnect(Com::Bstr strName, Com::Bstr strAddr, Com::Bstr strUser, Com::Bstr strPasswd,
                          std::int16_t adminPort, std::int16_t watchPort, std::int16_t searchPort, bool useZemna,
                          Com::Bstr strZemnaServerAddr, std::int16_t zemnaServerPort, std::int16_t oem);
    void IDisconnect(std::int16_t channel);
    void IFinalize();
    std::int16_t IConnectEx(Com::Bstr strAddr, Com::Bstr strUser, Com::Bstr strPasswd, std::int16_t adminPort,
                            std::int16_t watchPort, std::int16_t searchPort, bool useZemna,
                            Com::Bstr strZemnaServerAddr, std::int16_t zemnaServerPort);
    std::int16_t IConnectExTRAB(Com::Bstr strAddr, Com::Bstr strUser, Com::Bstr strPasswd, std::int16_t adminPort,
                                std::int16_t watchPort, std::int16_t searchPort, bool useZemna,
                                Com::Bstr strZemnaServerAddr, std::int16_t zemnaServerPort, Com::Bstr strToken);

    // --- IConnectionPointContainer
    Com::HRESULT FindConnectionPoint(const Com::Guid& iid, Com::IConnectionPoint** out) override;
    // --- IProvideClassInfo2
    Com::HRESULT GetClassInfo(Com::ITypeInfo** out) override;
    Com::HRESULT GetGUID(std::uint32_t kind, Com::Guid* out) override;
    // --- IObjectWithSite
    Com::HRESULT SetSite(Com::IUnknown* site) override;
    Com::HRESULT GetSite(const Com::Guid& iid, void** out) override;
    // --- IViewObject: a white fill, then the ellipse inscribed in the bounds.
    Com::HRESULT Draw(Ui::ICanvas* canvas, const Ui::Rect& bounds) override;
    // --- IPersistPropertyBag: the version stamp "_Version", then the
    // extent "_ExtentX" / "_ExtentY" (hundredths of a millimetre).
    Com::HRESULT GetClassID(Com::Guid* clsid) override;
    Com::HRESULT InitNew() override;
    Com::HRESULT Load(Com::IPropertyBag* bag) override;
    Com::HRESULT Save(Com::IPropertyBag* bag) override;
    // --- ISpecifyPropertyPages: the one property page.
    Com::HRESULT GetPages(std::vector<Com::Guid>* pages) override;

    // --- QivClientManagerListener: the control takes no action.
    void natDiscovered(const G2NatInfo& own) override;
    void sessionStarted(const G2QivProxyConnectionInfo& info) override;
    void pathStarted(const G2QivProxyConnectionInfo& info, std::uint8_t path) override;
    void pathConnected(const G2QivProxyConnectionInfo& info, std::uint8_t path) override;
    void pathEnded(const G2QivProxyConnectionInfo& info, std::uint8_t path, std::int32_t reason) override;

private:
    struct ConnectRequest;
    std::int16_t connect(const ConnectRequest& request);
    bool ensureWindow();
    void stopLoginClient();
    void stopClientManager();
    // Makes and starts the client manager on the first port from localPort_
    // that can be listened on; none when kLocalPortAttempts ports failed.
    void createRelayManager();
    void showError(const G2String& text);
    Ui::LResult onMessage(std::uint32_t message, Ui::WParam wParam, Ui::LParam lParam);
    void onConnected(Ui::WParam wParam, Ui::LParam lParam);
    void onDisconnected(Ui::WParam wParam, Ui::LParam lParam);
    // Tells the host's outcome sink why this side refused the device; the
    // user still sees the close reason's message box.
    void onClientRefusal(Ui::WParam wParam);
    void onTlsFailure(Ui::WParam wParam);
    void onUpgradeProgress(Ui::LParam percent);
    void onUpgradeSucceeded();
    // Tells the host's outcome sink the error and why the file was not sent;
    // logs why when no sink tells its user; the user sees the code's message
    // box.
    void onUpgradeError(Ui::WParam wParam, Ui::LParam code);
    void onUpgradeCancel();
    void runUpgrade(std::int16_t channel);
    void openProgressDialog();

    std::unique_ptr<ZemnaQuerier> zemnaQuerier_;
    TrabAuthenticator trabAuthenticator_;
    std::int32_t upgradeMode_ = 0;
    std::int32_t upgradeFinished_ = 0;
    // The file of the last upload started.
    std::string upgradeFile_;
    // The connection's peer answered the hello with something else.
    bool helloUnreadable_ = false;
    std::unique_ptr<ProgressDlg> progressDialog_;
    std::unique_ptr<Tolvaris_LoginClient> loginClient_;
    std::int32_t connectionHandle_ = -1;
    std::int32_t state_ = 0;
    // Null before IFire and when no local port could be opened.
    std::unique_ptr<QivClientManager> clientManager_;
    // The local proxy: its address, and the port the manager listens on (the
    // first port to try before that).
    G2String localAddress_{u"127.0.0.1"};
    std::uint16_t localPort_ = kFirstLocalPort;

    Com::ComPtr<Com::ConnectionPoint> events_;
    Com::ComPtr<Com::IUnknown> site_;
    Com::ComPtr<Ui::IMessageQueue> queue_;
    Com::ComPtr<Ui::IUiServices> ui_;
    Com::ComPtr<Ui::IOutcomeSink> outcome_;
    Ui::Hwnd window_ = 0;
    Ui::Rect extent_{0, 0, 2540, 2540};
};

}  // namespace Ovix
