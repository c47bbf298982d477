#pragma once
// A test fixture that hosts a control the way a host program does: the
// registry a module registered into, a loader over it, a UI-thread message
// queue with recording UI services, a site that offers both, and the
// control created by ProgID, sited, with a sink on its event interface.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Loader.h"
#include "platform/com/Registry.h"
#include "platform/com/ServiceSite.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/RecordingUi.h"

namespace HostTest {

class ControlHostTest : public ::testing::Test {
protected:
    using EventHandler = Ovix::Com::DispatchSink::Handler;

    // Opens the registry in registryDir and sets up the host's services.
    void openHost(const std::string& registryDir) {
        using namespace Ovix::Com;
        using namespace Ovix::Ui;
        registry_ = std::make_unique<Registry>(registryDir);
        loader_ = std::make_unique<ComLoader>(*registry_);
        queue_ = createMessageQueue();
        ui_ = make<RecordingUi>(queue_);
        site_ = make<ServiceSite>();
        site_->offer(IMessageQueue::iid, ComPtr<IUnknown>(queue_.get()));
        site_->offer(IUiServices::iid, ComPtr<IUnknown>(ui_.get()));
    }

    // Releases the control, withdraws the site's services and expects the
    // loaded module to agree to unload.
    void closeHost() {
        releaseControl();
        if (site_) site_->clear();
        if (loader_) {
            EXPECT_EQ(loader_->freeUnusedLibraries(), 0u) << "the module should agree to unload";
        }
    }

    // Creates the control by ProgID, gives it the site and connects a sink on
    // its default event interface that hands every event to onEvent.
    void createControl(const char* progId, EventHandler onEvent) {
        using namespace Ovix::Com;
        ASSERT_EQ(loader_->createInstance(progId, IUnknown::iid, object_.putVoid()), S_OK) << loader_->lastError();
        control_ = object_.as<IDispatch>();
        ASSERT_TRUE(control_);
        auto withSite = object_.as<IObjectWithSite>();
        ASSERT_TRUE(withSite);
        ASSERT_EQ(withSite->SetSite(site_.get()), S_OK);
        auto info = object_.as<IProvideClassInfo2>();
        ASSERT_TRUE(info);
        ASSERT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &eventsIid_), S_OK);
        auto container = object_.as<IConnectionPointContainer>();
        ASSERT_TRUE(container);
        ASSERT_EQ(container->FindConnectionPoint(eventsIid_, events_.put()), S_OK);
        auto sink = make<DispatchSink>(eventsIid_, std::move(onEvent));
        ASSERT_EQ(events_->Advise(sink.get(), &cookie_), S_OK);
    }

    void releaseControl() {
        if (events_) events_->Unadvise(cookie_);
        events_.reset();
        if (auto withSite = object_.as<Ovix::Com::IObjectWithSite>()) withSite->SetSite(nullptr);
        control_.reset();
        object_.reset();
    }

    std::unique_ptr<Ovix::Com::Registry> registry_;
    std::unique_ptr<Ovix::Com::ComLoader> loader_;
    Ovix::Com::ComPtr<Ovix::Ui::IMessageQueue> queue_;
    Ovix::Com::ComPtr<Ovix::Ui::RecordingUi> ui_;
    Ovix::Com::ComPtr<Ovix::Com::ServiceSite> site_;
    Ovix::Com::ComPtr<Ovix::Com::IUnknown> object_;
    Ovix::Com::ComPtr<Ovix::Com::IDispatch> control_;
    Ovix::Com::ComPtr<Ovix::Com::IConnectionPoint> events_;
    Ovix::Com::Guid eventsIid_;
    std::uint32_t cookie_ = 0;
};

}  // namespace HostTest
