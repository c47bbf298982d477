// Objects, dispatch tables, connection points and the apartment rule, with
// objects defined here (the module tests use the stand-in control).

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Interfaces.h"
#include "platform/com/Object.h"

using namespace Ovix::Com;

namespace {

constexpr Guid kCalcIid = makeGuid("{57E29449-4F83-4E3F-B0B2-78ED2A73528A}");
constexpr Guid kCalcEvents = makeGuid("{64FA777D-D1BC-4562-8436-4D008E233716}");

const Event<std::int16_t, Bstr> Changed{1, "Changed", {"channel", "text"}};
const Event<> Pinged{2, "Pinged", {}};

class Calc final : public DispatchObject<Calc, IConnectionPointContainer> {
public:
    static const DispatchTable<Calc>& dispatchTable() {
        static const DispatchTable<Calc> t = [] {
            DispatchTable<Calc> d(kCalcIid, "_DCalc");
            d.method(1, "Add", &Calc::add, {"a", "b"})
                .method(2, "Concat", &Calc::concat, {"left", "right"})
                .method(3, "Flag", &Calc::flag, {"on"})
                .method(4, "Scale", &Calc::scale, {"value", "factor"})
                .method(5, "Fail", &Calc::fail)
                .method(6, "Fire", &Calc::fireChanged, {"channel", "text"})
                .method(7, "Connect", &Calc::connect,
                        {"strName", "strAddr", "strUser", "strPasswd", "adminPort", "watchPort", "searchPort",
                         "useZemna", "strZemnaServerAddr", "zemnaServerPort", "oem"});
            return d;
        }();
        return t;
    }

    Calc() : cp_(make<ConnectionPoint>(this, describeEvents(kCalcEvents, "_DCalcEvents", Changed, Pinged))) {}
    ~Calc() override { cp_->detach(); }

    std::int32_t add(std::int16_t a, std::int32_t b) { return a + b; }
    Bstr concat(const Bstr& l, Bstr r) { return l + r; }
    bool flag(bool on) {
        lastFlag = on;
        return !on;
    }
    double scale(double v, std::int16_t f) { return v * f; }
    void fail() { throw std::runtime_error("no way"); }
    void fireChanged(std::int16_t ch, Bstr text) { cp_->fire(Changed, ch, std::move(text)); }
    std::int16_t connect(Bstr name, Bstr addr, Bstr user, Bstr pass, std::int16_t admin, std::int16_t watch,
                         std::int16_t search, bool useZemna, Bstr zaddr, std::int16_t zport, std::int16_t oem) {
        lastConnect = {Variant::bstr(name),  Variant::bstr(addr), Variant::bstr(user), Variant::bstr(pass),
                       Variant::i2(admin),   Variant::i2(watch),  Variant::i2(search), Variant::boolean(useZemna),
                       Variant::bstr(zaddr), Variant::i2(zport),  Variant::i2(oem)};
        return 1000;
    }

    HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
        if (HRESULT hr = apartment().check(); failed(hr)) return hr;
        *out = nullptr;
        if (iid != kCalcEvents) return CONNECT_E_NOCONNECTION;
        *out = ComPtr<IConnectionPoint>(cp_).detach();
        return S_OK;
    }

    ComPtr<ConnectionPoint> cp_;
    bool lastFlag = false;
    std::vector<Variant> lastConnect;
};

struct Recorded {
    DispId id;
    std::vector<Variant> args;
};

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override { calc = make<Calc>(); }

    // Invokes with arguments in call order.
    HRESULT call(DispId id, std::vector<Variant> args, Variant* result = nullptr, std::uint32_t* argErr = nullptr,
                 ExcepInfo* ex = nullptr) {
        return invokeMethod(calc.get(), id, args, result, argErr, ex);
    }

    ComPtr<Calc> calc;
};

}  // namespace

TEST_F(Dispatch, CallsByDispidAndByNameWithConversion) {
    Variant r;
    ASSERT_EQ(call(1, {Variant::i2(2), Variant::i4(40)}, &r), S_OK);
    EXPECT_EQ(r, Variant::i4(42));
    // A script passes numbers as I4, texts and reals: converted per parameter.
    ASSERT_EQ(call(1, {Variant::i4(2), Variant::bstr("40")}, &r), S_OK);
    EXPECT_EQ(r, Variant::i4(42));
    ASSERT_EQ(invokeMethod(calc.get(), u"concat", {Variant::bstr("a"), Variant::i4(7)}, &r), S_OK);
    EXPECT_EQ(r, Variant::bstr("a7"));
    ASSERT_EQ(call(3, {Variant::i4(0)}, &r), S_OK);
    EXPECT_EQ(r, Variant::boolean(true));
    ASSERT_EQ(call(4, {Variant::r8(1.5), Variant::r8(2.0)}, &r), S_OK);
    EXPECT_EQ(r, Variant::r8(3.0));
    // A method without a result leaves the result EMPTY.
    r = Variant::i4(9);
    ASSERT_EQ(call(6, {Variant::i2(0), Variant::bstr("x")}, &r), S_OK);
    EXPECT_TRUE(r.isEmpty());
}

TEST_F(Dispatch, ArgumentsArriveReversedAsAutomationPassesThem) {
    const std::vector<Variant> args = {
        Variant::bstr("n"), Variant::bstr("127.0.0.1"), Variant::bstr("admin"),  Variant::bstr("pw"), Variant::i2(8200),
        Variant::i2(8016),  Variant::i2(10019),         Variant::boolean(false), Variant::bstr(""),   Variant::i2(0),
        Variant::i2(11)};
    // Raw DispParams: args[0] is the last parameter.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DispParams p{reversed.data(), static_cast<std::uint32_t>(reversed.size()), nullptr, 0};
    Variant r;
    ASSERT_EQ(calc->Invoke(7, DISPATCH_METHOD, &p, &r, nullptr, nullptr), S_OK);
    EXPECT_EQ(r, Variant::i2(1000));
    EXPECT_EQ(calc->lastConnect, args);
}

TEST_F(Dispatch, Errors) {
    std::uint32_t argErr = 99;
    Variant r;
    EXPECT_EQ(call(42, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call(DISPID_ABOUTBOX, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(call(1, {Variant::i4(1)}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(call(1, {Variant::i4(1), Variant::i4(2), Variant::i4(3)}), DISP_E_BADPARAMCOUNT);
    // The second parameter is at index 0 of the reversed arguments.
    EXPECT_EQ(call(1, {Variant::i4(1), Variant::bstr("x")}, nullptr, &argErr), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
    EXPECT_EQ(call(1, {Variant::i4(40000), Variant::i4(2)}, nullptr, &argErr), DISP_E_OVERFLOW);
    EXPECT_EQ(argErr, 1u);
    ExcepInfo ex;
    EXPECT_EQ(call(5, {}, nullptr, nullptr, &ex), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.description, u"no way");
    // Named arguments, and a property access of a method.
    const Variant one = Variant::i4(1);
    const DispId named = 0;
    DispParams p{&one, 1, &named, 1};
    EXPECT_EQ(calc->Invoke(3, DISPATCH_METHOD, &p, &r, nullptr, nullptr), DISP_E_NONAMEDARGS);
    DispParams q{&one, 1, nullptr, 0};
    EXPECT_EQ(calc->Invoke(3, DISPATCH_PROPERTYPUT, &q, &r, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(Dispatch, NamesAreCaseInsensitiveAndParametersHavePositions) {
    const std::u16string names[] = {u"CONCAT", u"Right", u"left"};
    DispId ids[3] = {};
    ASSERT_EQ(calc->GetIDsOfNames(names, 3, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], 0);
    const std::u16string unknown[] = {u"Concat", u"middle"};
    EXPECT_EQ(calc->GetIDsOfNames(unknown, 2, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    const std::u16string none[] = {u"AboutBox"};
    EXPECT_EQ(calc->GetIDsOfNames(none, 1, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(Dispatch, TypeInformationComesFromTheTable) {
    std::uint32_t n = 0;
    ASSERT_EQ(calc->GetTypeInfoCount(&n), S_OK);
    EXPECT_EQ(n, 1u);
    ComPtr<ITypeInfo> ti;
    ASSERT_EQ(calc->GetTypeInfo(0, ti.put()), S_OK);
    TypeDesc d;
    ASSERT_EQ(ti->GetTypeDesc(&d), S_OK);
    EXPECT_EQ(d.guid, kCalcIid);
    const MemberDesc* add = findMember(d, 1);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->name, "Add");
    ASSERT_EQ(add->params.size(), 2u);
    EXPECT_EQ(add->params[0].type, VarType::I2);
    EXPECT_EQ(add->params[1].name, "b");
    EXPECT_EQ(add->result, VarType::I4);
    EXPECT_EQ(findMember(d, 5)->result, VarType::Empty);
    std::uint32_t flags = 0;
    ComPtr<ITypeInfo> sub;
    EXPECT_EQ(ti->GetImplementedType(0, &flags, sub.put()), E_UNEXPECTED);  // not a class
    EXPECT_EQ(calc->GetTypeInfo(1, ti.put()), DISP_E_BADINDEX);
}

TEST(DispatchTableDeclaration, DuplicatesAndNameCountsAreProgrammingErrors) {
    struct X {
        void f(std::int16_t) {}
        void g() {}
    };
    DispatchTable<X> t(Guid{}, "X");
    t.method(1, "F", &X::f, {"a"});
    EXPECT_THROW(t.method(1, "G", &X::g), std::logic_error);
    EXPECT_THROW(t.method(2, "f", &X::g), std::logic_error);
    EXPECT_THROW(t.method(3, "H", &X::f, {"a", "b"}), std::logic_error);
    t.method(4, "G", &X::g);
    EXPECT_EQ(t.member(1)->params[0].name, "a");
}

TEST_F(Dispatch, QueryInterfaceAnswersTheWholeChainAndTheTableId) {
    ComPtr<IUnknown> unk = calc.as<IUnknown>();
    ASSERT_TRUE(unk);
    EXPECT_TRUE(calc.as<IDispatch>());
    EXPECT_TRUE(calc.as<IConnectionPointContainer>());
    EXPECT_FALSE(calc.as<IClassFactory>());
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(unk->QueryInterface(kCalcIid, &p), S_OK);
    EXPECT_EQ(p, static_cast<IDispatch*>(calc.get()));
    static_cast<IUnknown*>(p)->Release();
    EXPECT_EQ(unk->QueryInterface(kCalcEvents, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // Identity: every IUnknown answer is the same pointer.
    ComPtr<IUnknown> unk2 = calc.as<IDispatch>().as<IUnknown>();
    EXPECT_EQ(unk.get(), unk2.get());
}

TEST(ComObjects, ReferenceCountsAreSafeAcrossThreadsAndCountLiveObjects) {
    const long before = ModuleCount::objects();
    {
        auto c = make<Calc>();
        EXPECT_EQ(ModuleCount::objects(), before + 2);  // the object and its connection point
        EXPECT_EQ(ModuleCount::canUnloadNow(), S_FALSE);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([p = c.get()] {
                for (int i = 0; i < 20000; ++i) {
                    p->AddRef();
                    p->Release();
                }
            });
        }
        for (auto& t : threads) t.join();
        EXPECT_EQ(c->AddRef(), 2u);
        EXPECT_EQ(c->Release(), 1u);
    }
    EXPECT_EQ(ModuleCount::objects(), before);
    ModuleCount::lock();
    EXPECT_EQ(ModuleCount::canUnloadNow(), S_FALSE);
    ModuleCount::unlock();
    ModuleCount::unlock();  // unbalanced: ignored
    EXPECT_EQ(ModuleCount::locks(), 0);
}

TEST_F(Dispatch, OtherThreadsGetWrongThread) {
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(calc->FindConnectionPoint(kCalcEvents, cp.put()), S_OK);
    HRESULT invokeHr = S_OK, namesHr = S_OK, adviseHr = S_OK, findHr = S_OK, typeHr = S_OK;
    std::thread t([&] {
        Variant r;
        invokeHr = invokeMethod(calc.get(), 1, {Variant::i2(1), Variant::i4(2)}, &r);
        const std::u16string n = u"Add";
        DispId id = 0;
        namesHr = calc->GetIDsOfNames(&n, 1, &id);
        ComPtr<IConnectionPoint> other;
        findHr = calc->FindConnectionPoint(kCalcEvents, other.put());
        auto sink = make<DispatchSink>(kCalcEvents, nullptr);
        std::uint32_t cookie = 0;
        adviseHr = cp->Advise(sink.get(), &cookie);
        ComPtr<ITypeInfo> ti;
        typeHr = calc->GetTypeInfo(0, ti.put());
    });
    t.join();
    EXPECT_EQ(invokeHr, RPC_E_WRONG_THREAD);
    EXPECT_EQ(namesHr, RPC_E_WRONG_THREAD);
    EXPECT_EQ(findHr, RPC_E_WRONG_THREAD);
    EXPECT_EQ(adviseHr, RPC_E_WRONG_THREAD);
    EXPECT_EQ(typeHr, RPC_E_WRONG_THREAD);
}

TEST_F(Dispatch, ConnectionPointsDeliverToEverySinkInOrder) {
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(calc->FindConnectionPoint(kCalcEvents, cp.put()), S_OK);
    EXPECT_EQ(calc->FindConnectionPoint(kCalcIid, cp.put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(calc->FindConnectionPoint(kCalcEvents, cp.put()), S_OK);
    Guid iid;
    ASSERT_EQ(cp->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kCalcEvents);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_EQ(cp->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_EQ(back.get(), static_cast<IConnectionPointContainer*>(calc.get()));

    std::vector<std::string> log;
    auto a = make<DispatchSink>(kCalcEvents, [&](DispId id, const std::vector<Variant>& args) {
        log.push_back("a" + std::to_string(id) + ":" + (args.empty() ? "" : args[1].toString()));
    });
    auto b = make<DispatchSink>(
        kCalcEvents, [&](DispId id, const std::vector<Variant>&) { log.push_back("b" + std::to_string(id)); });
    std::uint32_t ca = 0, cb = 0;
    ASSERT_EQ(cp->Advise(a.get(), &ca), S_OK);
    ASSERT_EQ(cp->Advise(b.get(), &cb), S_OK);
    EXPECT_NE(ca, 0u);
    EXPECT_NE(ca, cb);
    ASSERT_EQ(call(6, {Variant::i2(0), Variant::bstr("hi")}), S_OK);
    EXPECT_EQ(calc->cp_->fire(Pinged), S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"a1:BSTR \"hi\"", "b1", "a2:", "b2"}));

    // Wrong ids and argument types are refused.
    EXPECT_EQ(calc->cp_->fireArgs(9, {}), E_INVALIDARG);
    EXPECT_EQ(calc->cp_->fireArgs(1, {Variant::i4(0), Variant::bstr("x")}), E_INVALIDARG);

    EXPECT_EQ(cp->Unadvise(ca), S_OK);
    EXPECT_EQ(cp->Unadvise(ca), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(cp->Unadvise(0), CONNECT_E_NOCONNECTION);
    log.clear();
    calc->cp_->fire(Pinged);
    EXPECT_EQ(log, (std::vector<std::string>{"b2"}));
}

TEST_F(Dispatch, SinksMustSpeakTheEventInterfaceAndAreLimited) {
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(calc->FindConnectionPoint(kCalcEvents, cp.put()), S_OK);
    auto wrong = make<DispatchSink>(kCalcIid, nullptr);  // answers another interface
    std::uint32_t cookie = 7;
    EXPECT_EQ(cp->Advise(wrong.get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(cp->Advise(nullptr, &cookie), E_POINTER);
    auto sink = make<DispatchSink>(kCalcEvents, nullptr);
    for (std::size_t i = 0; i < ConnectionPoint::kMaxConnections; ++i) ASSERT_EQ(cp->Advise(sink.get(), &cookie), S_OK);
    EXPECT_EQ(cp->Advise(sink.get(), &cookie), CONNECT_E_ADVISELIMIT);
}

TEST_F(Dispatch, ASinkMayUnadviseAndCallBackWhileAnEventIsDelivered) {
    ComPtr<IConnectionPoint> cp;
    ASSERT_EQ(calc->FindConnectionPoint(kCalcEvents, cp.put()), S_OK);
    std::uint32_t first = 0, second = 0;
    int calls = 0;
    auto a = make<DispatchSink>(kCalcEvents, [&](DispId id, const std::vector<Variant>&) {
        ++calls;
        if (id == 1) {
            EXPECT_EQ(cp->Unadvise(first), S_OK);      // itself
            EXPECT_EQ(cp->Unadvise(second), S_OK);     // and the next one, which still gets this event
            EXPECT_EQ(calc->cp_->fire(Pinged), S_OK);  // re-entrant: nobody is left to hear it
        }
    });
    auto b = make<DispatchSink>(kCalcEvents, [&](DispId, const std::vector<Variant>&) { ++calls; });
    ASSERT_EQ(cp->Advise(a.get(), &first), S_OK);
    ASSERT_EQ(cp->Advise(b.get(), &second), S_OK);
    a.reset();
    b.reset();  // only the connection point holds the sinks now
    ASSERT_EQ(call(6, {Variant::i2(1), Variant::bstr("x")}), S_OK);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(calc->cp_->connectionCount(), 0u);
}

TEST(ComClassFactory, MakesNewObjectsAndRefusesAggregation) {
    auto f = make<ClassFactory<Calc>>();
    ComPtr<IDispatch> a, b;
    ASSERT_EQ(f->CreateInstance(nullptr, IDispatch::iid, a.putVoid()), S_OK);
    ASSERT_EQ(f->CreateInstance(nullptr, IDispatch::iid, b.putVoid()), S_OK);
    EXPECT_NE(a.get(), b.get());
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->CreateInstance(a.get(), IUnknown::iid, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(f->CreateInstance(nullptr, IClassFactory::iid, &p), E_NOINTERFACE);
    const long locks = ModuleCount::locks();
    f->LockServer(true);
    EXPECT_EQ(ModuleCount::locks(), locks + 1);
    f->LockServer(false);
    EXPECT_EQ(ModuleCount::locks(), locks);
}
