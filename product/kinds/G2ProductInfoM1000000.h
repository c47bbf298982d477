#pragma once
// The camera family of code 1000000: the IP-camera kind with one record of
// its own under extension tag 100, two network version texts ("1.0" when new
// and when a received record lacks one).

#include "core/record/G2Record.h"
#include "core/text/G2String.h"
#include "product/kinds/G2ProductInfoIpCamera.h"

namespace Ovix {

class G2ProductInfo_M1000000 : public G2ProductKind<G2ProductInfo_M1000000, G2ProductInfo_IpCamera> {
public:
    class NetworkVersionCaps : public G2Record<NetworkVersionCaps> {
    public:
        static const G2RecordLayout& recordLayout();

        G2String text1{u"1.0"};
        G2String text2{u"1.0"};
    };

    // The IP camera's constructor; the record at its defaults.
    using G2ProductKind::G2ProductKind;
    G2ProductInfo_M1000000(const G2ProductInfo_M1000000& other) = default;
    G2ProductInfo_M1000000& operator=(const G2ProductInfo_M1000000& other) = default;
    ~G2ProductInfo_M1000000() override;

    static const G2RecordLayout& extensionLayout();

    NetworkVersionCaps networkVersionCaps;  // 100
};

}  // namespace Ovix
