#include "core/runtime/G2Notification.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Ovix;

namespace {

std::string narrow(const G2String& s) { return utf16ToUtf8(s.str()); }

class Named : public G2Object {
public:
    explicit Named(std::string label) : label_(std::move(label)) {}
    G2String toString() const override { return G2String(label_); }

private:
    std::string label_;
};

// Records what it receives, in order, into a shared journal.
class Recorder : public G2Object {
public:
    Recorder(std::string label, std::vector<std::string>* journal) : label_(std::move(label)), journal_(journal) {}
    void onNote(const G2Notification& n) { journal_->push_back(label_ + ":" + narrow(n.name())); }
    void onOther(const G2Notification& n) { journal_->push_back(label_ + "/other:" + narrow(n.name())); }
    G2String toString() const override { return G2String(label_); }

private:
    std::string label_;
    std::vector<std::string>* journal_;
};

TEST(Notification, TextShowsNameSenderAndValue) {
    EXPECT_EQ(narrow(G2Notification(G2String(u"Started"), nullptr, 255).toString()), "\"Started\":(null) (0xff)");
    Named sender("S");
    EXPECT_EQ(narrow(G2Notification(G2String(u"N"), &sender, 0).toString()), "\"N\":S (0x0)");
}

TEST(Notification, MatchingBySenderAndExactName) {
    G2NotificationCenter center;
    std::vector<std::string> journal;
    Recorder any("any", &journal), onlyS("onlyS", &journal);
    Named s("S"), t("T");
    const G2String n(u"N");
    // One pair under (N, any sender) and (N, S): called once per post.
    center.addObserver(&any, &Recorder::onNote, n);
    center.addObserver(&any, &Recorder::onNote, n, &s);
    center.addObserver(&onlyS, &Recorder::onNote, n, &s);

    center.post(G2Notification(n, &s));
    EXPECT_EQ(journal, (std::vector<std::string>{"any:N", "onlyS:N"}));
    journal.clear();
    center.post(G2Notification(n, &t));
    EXPECT_EQ(journal, (std::vector<std::string>{"any:N"}));
    journal.clear();
    center.post(G2Notification(G2String(u"n"), &s));  // letter case differs
    center.post(G2Notification(G2String(u"N2"), &s));
    EXPECT_TRUE(journal.empty());
}

TEST(Notification, TwoMethodsOfOneObserverAreTwoPairs) {
    G2NotificationCenter center;
    std::vector<std::string> journal;
    Recorder r("r", &journal);
    const G2String n(u"N");
    center.addObserver(&r, &Recorder::onNote, n);
    center.addObserver(&r, &Recorder::onOther, n);
    center.addObserver(&r, &Recorder::onNote, n);  // again: no change
    center.post(G2Notification(n));
    EXPECT_EQ(journal, (std::vector<std::string>{"r:N", "r/other:N"}));
}

// A handler that posts again and removes another observer during the post.
class Meddler : public G2Object {
public:
    Meddler(G2NotificationCenter* center, G2Object* victim, std::vector<std::string>* journal)
        : center_(center), victim_(victim), journal_(journal) {}
    void onFirst(const G2Notification&) {
        journal_->push_back("meddler");
        center_->removeObserver(victim_);
        center_->post(G2Notification(G2String(u"Second")));  // no lock is held here
    }

private:
    G2NotificationCenter* center_;
    G2Object* victim_;
    std::vector<std::string>* journal_;
};

TEST(Notification, HandlerMayPostAgainAndRemovedObserversAreSkipped) {
    G2NotificationCenter center;
    std::vector<std::string> journal;
    Recorder victim("victim", &journal), second("second", &journal);
    Meddler meddler(&center, &victim, &journal);
    const G2String first(u"First");
    center.addObserver(&meddler, &Meddler::onFirst, first);
    center.addObserver(&victim, &Recorder::onNote, first);
    center.addObserver(&second, &Recorder::onNote, G2String(u"Second"));
    center.post(G2Notification(first));
    EXPECT_EQ(journal, (std::vector<std::string>{"meddler", "second:Second"}));
}

TEST(Notification, CenterTextListsEachKeyWithItsObservers) {
    G2NotificationCenter center;
    EXPECT_EQ(narrow(center.toString()), "");
    std::vector<std::string> journal;
    Recorder a("A", &journal), b("B", &journal);
    Named s("S");
    center.addObserver(&a, &Recorder::onNote, G2String(u"N"));
    center.addObserver(&b, &Recorder::onNote, G2String(u"N"));
    center.addObserver(&a, &Recorder::onNote, G2String(u"O"), &s);
    EXPECT_EQ(narrow(center.toString()), "[\"N\":(null)] = { [A], [B] }, [\"O\":S] = { [A] }");
    center.removeObserver(&a);
    EXPECT_EQ(narrow(center.toString()), "[\"N\":(null)] = { [B] }");
}

class Counter : public G2Object {
public:
    void onNote(const G2Notification&) { ++count; }
    std::atomic<int> count{0};
};

TEST(Notification, PostsFromManyThreadsWhileObserversComeAndGo) {
    G2NotificationCenter center;
    Counter steady, flicker;
    const G2String n(u"N");
    center.addObserver(&steady, &Counter::onNote, n);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i) center.post(G2Notification(n));
        });
    }
    for (int i = 0; i < 200; ++i) {
        center.addObserver(&flicker, &Counter::onNote, n);
        center.removeObserver(&flicker, n);
    }
    for (auto& p : posters) p.join();
    EXPECT_EQ(steady.count, 2000);
}

TEST(Notification, DefaultCenterIsOneInstance) {
    EXPECT_EQ(&G2NotificationCenter::defaultCenter(), &G2NotificationCenter::defaultCenter());
    EXPECT_EQ(narrow(G2ThreadStartingNotification), "G2ThreadStartingNotification");
    EXPECT_EQ(narrow(G2LooperResumedNotification), "G2LooperResumedNotification");
}

}  // namespace
