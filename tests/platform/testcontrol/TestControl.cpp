// A stand-in for the login control, built as an in-process module for the
// COM-lite and UI tests: the same ProgID, automation methods and events, a
// worker thread that "connects" and posts window messages to the control's
// window, message boxes, the file dialog and the progress dialog of an
// upgrade. Devices are simulated by the address:
//   ""        the connect call fails ("No Device", -1)
//   "refuse"  the login is refused (reason 4, a message box, Disconnected)
//   "silent"  nothing ever happens
//   other     connects: NetworkInfo, Address, Connected
// The user "adminupgrade" runs the upgrade dialogs instead of the events.
// Extra methods exercise argument conversion and event order.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/com/Base.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Interfaces.h"
#include "platform/com/Object.h"
#include "platform/com/Registration.h"
#include "platform/com/Registry.h"
#include "platform/com/ServiceSite.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/TerminalUi.h"
#include "platform/ui/UiServices.h"

namespace {

using namespace Ovix::Com;
using namespace Ovix::Ui;

// registerAll writes these identifiers and ProgIDs into the registry, and DllGetClassObject,
// FindConnectionPoint and GetGUID compare against them. A host creates the control by kProgId, so
// changing one here changes what hosts must ask for.
constexpr Guid kClsid = makeGuid("{C3713481-14D1-4338-944C-AC4FB7DB723A}");
constexpr Guid kLibId = makeGuid("{D3E67735-1912-44E1-9154-34637AEC6BA0}");
constexpr Guid kDispIid = makeGuid("{857E75C4-5FCC-4113-9936-83DB35E32EC6}");
constexpr Guid kEventsIid = makeGuid("{06D5EF69-75C5-4155-B4AD-A74A61FA48A5}");
constexpr Guid kPageClsid = makeGuid("{2C953E29-A8FE-4910-8E5C-9F50A0B1F1D6}");
constexpr char kProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginCtrl.1";
constexpr char kPageProgId[] = "TOLVARIS_LOGIN.Tolvaris_LoginPropPage.1";

// Private messages that worker jobs post to the control's window and that onMessage dispatches on.
// They are offsets above WM_USER, the range a window keeps for its own messages.
constexpr std::uint32_t WM_CONNECTED = WM_USER + 1000;
constexpr std::uint32_t WM_DISCONNECTED = WM_USER + 1001;
constexpr std::uint32_t WM_PROGRESS = WM_USER + 1011;
constexpr std::uint32_t WM_SUCCEEDED = WM_USER + 1013;
constexpr std::uint32_t WM_CANCEL = WM_USER + 1014;
constexpr std::uint32_t WM_TICK = WM_USER + 1100;

// Each event has its dispatch id and parameter names. fire passes values in the order of the
// template arguments, so every fire call must list them in that order: Connected takes channel,
// classId, typeId, cameraCount.
const Event<std::int16_t, std::int16_t, std::int16_t, std::int16_t> Connected{
    1, "Connected", {"channel", "classId", "typeId", "cameraCount"}};
const Event<std::int16_t> Disconnected{2, "Disconnected", {"channel"}};
const Event<std::int16_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t>
    NetworkInfo{3,
                "NetworkInfo",
                {"channel", "watch_port", "search_port", "admin_port", "audio_port",
                 "tolvaris_port"}};
const Event<Bstr> Address{4, "Address", {"strAddr"}};
const Event<std::int16_t, Bstr> DisconnectedWithReason{5, "DisconnectedWithReason",
                                                       {"channel", "reason"}};
// Burst produces Tick events, one for each message it posts, with the message's index as n. This
// lets tests check that events arrive in posting order.
const Event<std::int32_t> Tick{100, "Tick", {"n"}};

// Builds the event interface's description anew on each call. Both the connection point and
// GetClassInfo use it, so both describe the same interface.
TypeDesc eventsDesc() {
  return describeEvents(kEventsIid, "_DTolvaris_LoginEvents", Connected, Disconnected,
                        NetworkInfo, Address, DisconnectedWithReason, Tick);
}

// The simulated network thread: runs jobs in order.
class Worker {
 public:
  // The thread starts in the initializer list. thread_ is declared last, so mu_, cv_, jobs_ and
  // stop_ already exist when run() first touches them.
  Worker() : thread_([this] { run(); }) {}
  // stop_ is set under the lock and then the thread is joined. run only returns once the queue is
  // empty, so jobs already posted, with their pauses, still run before destruction finishes.
  ~Worker() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // The lock is released before notifying. Jobs run one at a time, in posting order.
  void post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> l(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> l(mu_);
    while (true) {
      // The predicate guards against spurious wakeups.
      cv_.wait(l, [this] { return stop_ || !jobs_.empty(); });
      // Only an empty queue ends the loop. With stop_ set and jobs left, those jobs are drained
      // first.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The job runs without the lock, so a job or another thread can call post without
      // deadlocking.
      l.unlock();
      job();
      l.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

// Sleeps the calling thread; only worker jobs call it, so the UI thread is never delayed.
void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class TestControl final : public DispatchObject<TestControl, IConnectionPointContainer,
                                                IProvideClassInfo2, IObjectWithSite> {
 public:
  static const DispatchTable<TestControl>& dispatchTable();

  TestControl() : events_(make<ConnectionPoint>(this, eventsDesc())) {}
  // The worker is destroyed first, so its join finishes every pending post before the window those
  // posts target is destroyed. The connection point is detached last.
  ~TestControl() override {
    worker_.reset();  // no more posts
    if (hwnd_ != 0 && queue_) queue_->DestroyWindow(hwnd_);
    events_->detach();
  }

  // --- automation
  void IFire(std::int16_t, std::int16_t) {
    ensureWindow();
    worker_.reset();
    worker_ = std::make_unique<Worker>();
    state_ = 0;
  }
  std::int16_t IConnect(Bstr name, Bstr addr, Bstr user, Bstr pass, std::int16_t admin,
                        std::int16_t watch, std::int16_t search, bool, Bstr, std::int16_t,
                        std::int16_t) {
    (void)name;
    // The name argument is ignored; the connect methods share one path.
    return connect(addr, user, pass, admin, watch, search);
  }
  std::int16_t IConnectEx(Bstr addr, Bstr user, Bstr pass, std::int16_t admin, std::int16_t watch,
                          std::int16_t search, bool, Bstr, std::int16_t) {
    return connect(addr, user, pass, admin, watch, search);
  }
  std::int16_t IConnectExTRAB(Bstr addr, Bstr user, Bstr pass, std::int16_t admin,
                              std::int16_t watch, std::int16_t search, bool, Bstr, std::int16_t,
                              Bstr token) {
    // An empty token returns -1 before any state changes, with no message box.
    if (token.empty()) return -1;
    return connect(addr, user, pass, admin, watch, search);
  }
  void IDisconnect(std::int16_t channel) {
    // Only channel 0 of a live handle is disconnected. The reply is asynchronous: WM_DISCONNECTED
    // with reason 1 arrives 20 ms later, and reason 1 skips the message box in onDisconnected.
    if (channel != 0 || handle_ < 0 || !worker_) return;
    postLater(WM_DISCONNECTED, 0, 1, 20);
  }
  void IFinalize() {
    if (handle_ < 0 || !queue_) return;
    IDisconnect(0);
    // The disconnect comes as a posted message on this window's queue. The call therefore pumps
    // messages until onDisconnected sets handle_ to -1, bounded by the 10000 passed to
    // RunModalLoop.
    queue_->RunModalLoop([this] { return handle_ < 0; }, hwnd_, 10000);
  }

  // --- test methods
  std::int32_t Add(std::int16_t a, std::int32_t b) { return a + b; }
  Bstr Echo(Bstr s) { return s; }
  bool Not(bool b) { return !b; }
  double Half(double d) { return d / 2; }
  void Burst(std::int32_t count) {
    ensureWindow();
    if (!worker_) worker_ = std::make_unique<Worker>();
    auto q = queue_;
    const Hwnd h = hwnd_;
    // The job captures the queue and window, not this. It posts count ticks back to back; a count
    // of 0 or less posts nothing.
    worker_->post([q, h, count] {
      for (std::int32_t i = 0; i < count; ++i) q->PostMessage(h, WM_TICK, static_cast<WParam>(i), 0);
    });
  }
  std::int32_t Box(Bstr text) {
    ensureWindow();
    std::int32_t r = 0;
    // r stays 0 if the UI service stores no answer.
    ui_->MessageBox(u"Test", text, MB_OKCANCEL | MB_ICONINFORMATION, &r);
    return r;
  }
  // Reads the module-wide object count, so a test can see whether objects were released.
  std::int32_t ObjectCount() { return static_cast<std::int32_t>(ModuleCount::objects()); }
  void Throw() { throw std::runtime_error("thrown on purpose"); }

  // --- IConnectionPointContainer
  HRESULT FindConnectionPoint(const Guid& iid, IConnectionPoint** out) override {
    // *out is nulled before any other check, so every failure leaves it null.
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // A failed apartment check is returned as is.
    if (HRESULT hr = apartment().check(); failed(hr)) return hr;
    if (iid != kEventsIid) return CONNECT_E_NOCONNECTION;
    *out = ComPtr<IConnectionPoint>(events_).detach();
    return S_OK;
  }

  // --- IProvideClassInfo2
  HRESULT GetClassInfo(ITypeInfo** out) override {
    if (out == nullptr) return E_POINTER;
    TypeDesc c;
    c.kind = TypeKind::CoClass;
    c.guid = kClsid;
    c.name = "Tolvaris_Login";
    // Builds a new coclass description on each call, with the dispatch interface as default and
    // the events interface as the default source.
    c.implemented.push_back({IMPLTYPEFLAG_DEFAULT, dispatchTable().describe()});
    c.implemented.push_back({IMPLTYPEFLAG_DEFAULT | IMPLTYPEFLAG_SOURCE, eventsDesc()});
    *out = makeTypeInfo(std::move(c)).detach();
    return S_OK;
  }
  HRESULT GetGUID(std::uint32_t kind, Guid* out) override {
    if (out == nullptr) return E_POINTER;
    // ControlHostTest::createControl asks for this kind to find the events IID it advises on.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *out = kEventsIid;
    return S_OK;
  }

  // --- IObjectWithSite
  HRESULT SetSite(IUnknown* site) override {
    if (HRESULT hr = apartment().check(); failed(hr)) return hr;
    // A null site releases the held site but keeps queue_ and ui_. New services are taken only
    // while no window exists, because the window already belongs to the old queue.
    site_ = ComPtr<IUnknown>(site);
    if (site != nullptr && hwnd_ == 0) {
      queue_ = queryService<IMessageQueue>(site, IMessageQueue::iid);
      ui_ = queryService<IUiServices>(site, IUiServices::iid);
    }
    return S_OK;
  }
  HRESULT GetSite(const Guid& iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return site_ ? site_->QueryInterface(iid, out) : E_FAIL;
  }

 private:
  void ensureWindow() {
    // Without a site, falls back to the current thread's queue and a terminal UI, so the control
    // also works unsited.
    if (!queue_) queue_ = currentThreadQueue();
    if (!ui_) ui_ = createTerminalUi(queue_, {});
    if (hwnd_ != 0) return;
    // A raw pointer is enough here: the destructor destroys the window while the control is still
    // whole.
    TestControl* self = this;  // the window goes before the control does
    auto proc = makeWindowProc([self](Hwnd, std::uint32_t m, WParam w, LParam l) -> LResult {
      self->onMessage(m, w, l);
      return 0;
    });
    queue_->CreateWindow(proc.get(), &hwnd_);
  }

  void postLater(std::uint32_t msg, WParam w, LParam l, int delayMs) {
    auto q = queue_;
    const Hwnd h = hwnd_;
    // The delay runs on the worker thread. Jobs are serialized, so each later post also waits
    // behind earlier pauses.
    worker_->post([q, h, msg, w, l, delayMs] {
      pause(delayMs);
      q->PostMessage(h, msg, w, l);
    });
  }

  std::int16_t connect(const Bstr& addr, const Bstr& user, const Bstr& pass, std::int16_t admin,
                       std::int16_t watch, std::int16_t search) {
    // Returns -1 when already connected (state_ 2), not yet fired (no worker), or while an earlier
    // connect is still pending.
    if (state_ != 0 || !worker_ || connecting_) return -1;
    // An empty address shows a message box synchronously, returns -1 and fires no event.
    if (addr.empty()) {
      std::int32_t r = 0;
      ui_->MessageBox(u"LoginCtrl", u"No Device", MB_OK | MB_ICONERROR, &r);
      handle_ = -1;
      return -1;
    }
    upgradeMode_ = user == u"adminupgrade";
    // Kept for NetworkInfo in the order watch, search, admin, which differs from the argument
    // order.
    ports_[0] = static_cast<std::uint16_t>(watch);
    ports_[1] = static_cast<std::uint16_t>(search);
    ports_[2] = static_cast<std::uint16_t>(admin);
    address_ = addr;
    (void)pass;
    // nextHandle_ is static, so handles rise across every control in the module: the first connect
    // returns 1000, the next 1001.
    handle_ = nextHandle_++;
    connecting_ = true;
    // "refuse" gets reason 4, which shows the box. "silent" posts nothing, so connecting_ stays
    // true and any further connect returns -1.
    if (addr == u"refuse") {
      postLater(WM_DISCONNECTED, 0, 4, 20);
    } else if (addr != u"silent") {
      // 16 cameras on channel 0; product code 15000, product type 6.
      postLater(WM_CONNECTED, (16u << 16) | 0u, static_cast<LParam>((15000u << 16) | 6u), 20);
    }
    return static_cast<std::int16_t>(handle_);
  }

  // Runs on the thread that owns the window's queue, including inside modal loops.
  void onMessage(std::uint32_t m, WParam w, LParam l) {
    switch (m) {
      case WM_CONNECTED: onConnected(w, l); break;
      case WM_DISCONNECTED: onDisconnected(w, l); break;
      case WM_PROGRESS:
        if (dialog_) {
          dialog_->SetPos(static_cast<std::int32_t>(l));
          // At 100 the status changes and Cancel is disabled, so WM_CANCEL cannot end the dialog
          // after that.
          if (l == 100) {
            dialog_->SetStatus(u"Upgrading...");
            dialog_->EnableCancel(false);
          }
        }
        break;
      case WM_SUCCEEDED:
        upgradeFinished_ = true;
        if (dialog_) {
          dialog_->SetStatus(u"Upgrade Succeeded");
          dialog_->EnableOk(true);
        }
        break;
      case WM_CANCEL:
        // The progress dialog posts WM_CANCEL, the message given to CreateProgressDialog. The
        // dialog is ended with 0 and the control disconnects.
        if (dialog_) dialog_->End(0);
        IDisconnect(0);
        break;
      case WM_TICK: events_->fire(Tick, static_cast<std::int32_t>(w)); break;
      default: break;
    }
  }

  void onConnected(WParam w, LParam l) {
    connecting_ = false;
    state_ = 2;
    upgradeFinished_ = false;
    // Traced for a normal connect: w = 16<<16 gives channel 0 and cameras 16; l = (15000<<16)|6
    // gives classId 6 and typeId 15000.
    const auto channel = static_cast<std::int16_t>(w & 0xFFFF);
    const auto cameras = static_cast<std::int16_t>((w >> 16) & 0xFFFF);
    const auto classId = static_cast<std::int16_t>(l & 0xFFFF);
    const auto typeId = static_cast<std::int16_t>((static_cast<std::uint32_t>(l) >> 16) & 0xFFFF);
    // In upgrade mode none of the three events fire. runUpgrade instead blocks inside this message
    // handler.
    if (upgradeMode_) {
      runUpgrade();
      return;
    }
    // Tests rely on this order: NetworkInfo, then Address, then Connected.
    events_->fire(NetworkInfo, channel, ports_[0], ports_[1], ports_[2], 8116, 12088);
    events_->fire(Address, address_);
    events_->fire(Connected, channel, classId, typeId, cameras);
  }

  void runUpgrade() {
    std::u16string path;
    // A file dialog that does not return S_OK disconnects with reason 1, and no progress dialog
    // appears.
    if (ui_->OpenFileDialog(u"Upgrade Files (*.rui)|*.rui|All Files (*.*)|*.*||",
                            OFN_HIDEREADONLY, &path) != S_OK) {
      IDisconnect(0);
      return;
    }
    // The dialog is created once and reused by later upgrades.
    if (!dialog_) {
      ui_->CreateProgressDialog(hwnd_, WM_CANCEL, dialog_.put());
    }
    dialog_->SetTitle(u"Remote Site Upgrade ");
    dialog_->SetStatus(u"Send Setup File...");
    dialog_->EnableOk(false);
    dialog_->EnableCancel(true);
    dialog_->SetRange(0, 100);
    dialog_->SetPos(0);
    // The "device" takes the file in two chunks, then reports success.
    auto q = queue_;
    const Hwnd h = hwnd_;
    // Reports progress 51, then 100, then success, each 30 ms after the one before.
    worker_->post([q, h] {
      pause(30);
      q->PostMessage(h, WM_PROGRESS, 0, 51);
      pause(30);
      q->PostMessage(h, WM_PROGRESS, 0, 100);
      pause(30);
      q->PostMessage(h, WM_SUCCEEDED, 0, 0);
    });
    std::int32_t result = 0;
    // Blocks while its loop delivers the worker's messages to onMessage. IDOK disconnects with
    // reason 1; any other result leaves the control connected.
    dialog_->RunModal(&result);
    if (result == IDOK) IDisconnect(0);  // the device restarts
  }

  void onDisconnected(WParam w, LParam l) {
    const auto channel = static_cast<std::int16_t>(w & 0xFFFF);
    const auto reason = static_cast<std::int32_t>(l & 0xFFFF);
    // Reason 1 or a finished upgrade skips the box. "refuse" (reason 4) shows it before
    // Disconnected fires.
    if (reason != 1 && !upgradeFinished_) {
      std::int32_t r = 0;
      ui_->MessageBox(u"LoginCtrl", u"Invalid user ID or password.", MB_OK | MB_ICONERROR, &r);
    }
    state_ = 0;
    connecting_ = false;
    events_->fire(Disconnected, channel);
    upgradeMode_ = false;
    // Set last; IFinalize's modal loop ends on this value.
    handle_ = -1;
  }

  ComPtr<ConnectionPoint> events_;
  ComPtr<IUnknown> site_;
  ComPtr<IMessageQueue> queue_;
  ComPtr<IUiServices> ui_;
  ComPtr<IProgressDialog> dialog_;
  std::unique_ptr<Worker> worker_;
  Hwnd hwnd_ = 0;
  // 0 means idle and 2 connected; onConnected sets 2 and onDisconnected sets 0.
  int state_ = 0;
  bool connecting_ = false;
  bool upgradeMode_ = false;
  bool upgradeFinished_ = false;
  std::int32_t handle_ = -1;
  std::int32_t ports_[3] = {};
  Bstr address_;
  static inline std::int32_t nextHandle_ = 1000;
};

const DispatchTable<TestControl>& TestControl::dispatchTable() {
  // Built once by static initialization. Dispatch ids 1–6 are the control's methods and 100–107
  // the test methods; the names allow arguments to be passed by name.
  static const DispatchTable<TestControl> table = [] {
    DispatchTable<TestControl> t(kDispIid, "_DTolvaris_Login");
    t.method(1, "IFire", &TestControl::IFire, {"langId", "oemId"})
        .method(2, "IConnect", &TestControl::IConnect,
                {"strName", "strAddr", "strUser", "strPasswd", "adminPort", "watchPort",
                 "searchPort", "useZemna", "strZemnaServerAddr", "zemnaServerPort", "oem"})
        .method(3, "IDisconnect", &TestControl::IDisconnect, {"channel"})
        .method(4, "IFinalize", &TestControl::IFinalize)
        .method(5, "IConnectEx", &TestControl::IConnectEx,
                {"strAddr", "strUser", "strPasswd", "adminPort", "watchPort", "searchPort",
                 "useZemna", "strZemnaServerAddr", "zemnaServerPort"})
        .method(6, "IConnectExTRAB", &TestControl::IConnectExTRAB,
                {"strAddr", "strUser", "strPasswd", "adminPort", "watchPort", "searchPort",
                 "useZemna", "strZemnaServerAddr", "zemnaServerPort", "strToken"})
        .method(100, "Add", &TestControl::Add, {"a", "b"})
        .method(101, "Echo", &TestControl::Echo, {"text"})
        .method(102, "Not", &TestControl::Not, {"value"})
        .method(103, "Half", &TestControl::Half, {"value"})
        .method(104, "Burst", &TestControl::Burst, {"count"})
        .method(105, "Box", &TestControl::Box, {"text"})
        .method(106, "ObjectCount", &TestControl::ObjectCount)
        .method(107, "Throw", &TestControl::Throw);
    return t;
  }();
  return table;
}

// The property page: an object that does nothing but exist.
class PropPage final : public Object<IObjectWithSite> {
 public:
  // Accepts any site but keeps none, so GetSite always fails.
  HRESULT SetSite(IUnknown*) override { return S_OK; }
  HRESULT GetSite(const Guid&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_FAIL;
  }
};

// Registers (on) or unregisters everything of the module as one change, as
// the login control module does; unregistering what is not registered is
// S_FALSE.
HRESULT registerAll(bool on) {
  // Finds the module's file from the address of one of its own functions.
  const std::string path = modulePathOf(reinterpret_cast<const void*>(&registerAll));
  return changeTogether([&](Registry& r) -> HRESULT {
    TypeLibRegistration lib;
    lib.libid = kLibId;
    lib.name = "Tolvaris_LoginLib";
    lib.modulePath = path;
    lib.interfaces = {{kDispIid, "_DTolvaris_Login"}, {kEventsIid, "_DTolvaris_LoginEvents"}};
    if (!on) {
      // Each failing step returns its SELFREG error at once. S_FALSE comes back only when all
      // three report nothing registered; if, for example, only the library was registered, the
      // result is S_OK.
      const HRESULT libResult = unregisterTypeLib(r, kLibId, 1, 0);
      if (failed(libResult)) return SELFREG_E_TYPELIB;
      const HRESULT control = unregisterClass(r, kClsid, kProgId);
      if (failed(control)) return SELFREG_E_CLASS;
      const HRESULT page = unregisterClass(r, kPageClsid, kPageProgId);
      if (failed(page)) return SELFREG_E_CLASS;
      return libResult == S_FALSE && control == S_FALSE && page == S_FALSE ? S_FALSE : S_OK;
    }
    // Registers the type library first and the control next. A failed category registration is
    // ignored, and the property page comes last.
    if (failed(registerTypeLib(r, lib))) return SELFREG_E_TYPELIB;
    ClassRegistration c;
    c.clsid = kClsid;
    c.progId = kProgId;
    c.typeName = "Tolvaris_Login Control";
    c.modulePath = path;
    c.control = true;
    c.miscStatus = 0x20191;
    c.toolboxBitmap = 1;
    c.typeLib = kLibId;
    if (failed(registerClass(r, c))) return SELFREG_E_CLASS;
    if (succeeded(registerCategory(r, CATID_SafeForScripting, 0x409,
                                   "Controls that are safely scriptable")))
      registerImplementedCategory(r, kClsid, CATID_SafeForScripting);
    if (succeeded(registerCategory(r, CATID_SafeForInitializing, 0x409,
                                   "Controls safely initializable from persistent data")))
      registerImplementedCategory(r, kClsid, CATID_SafeForInitializing);
    ClassRegistration p;
    p.clsid = kPageClsid;
    p.progId = kPageProgId;
    p.typeName = "Tolvaris_Login Property Page";
    p.modulePath = path;
    if (failed(registerClass(r, p))) return SELFREG_E_CLASS;
    return S_OK;
  });
}

}  // namespace

OVIX_COM_EXPORT HRESULT DllRegisterServer() { return registerAll(true); }

OVIX_COM_EXPORT HRESULT DllUnregisterServer() { return registerAll(false); }

OVIX_COM_EXPORT HRESULT DllGetClassObject(const Guid* clsid, const Guid* iid, void** out) {
  if (clsid == nullptr || iid == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  // Each call makes a new factory and returns it through QueryInterface for the requested iid.
  if (*clsid == kClsid) return make<ClassFactory<TestControl>>()->QueryInterface(*iid, out);
  if (*clsid == kPageClsid) return make<ClassFactory<PropPage>>()->QueryInterface(*iid, out);
  // An unknown class leaves *out null.
  return CLASS_E_CLASSNOTAVAILABLE;
}

// ControlHostTest::closeHost expects this to allow unloading once the control is released.
OVIX_COM_EXPORT HRESULT DllCanUnloadNow() { return ModuleCount::canUnloadNow(); }
