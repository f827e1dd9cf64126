// The test host's own objects, on their own: what later tests lean on must hold
// before a plug-in is blamed for a failure.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/host/connection.h"
#include "tests/host/host_context.h"
#include "tests/host/memory_stream.h"
#include "tests/host/process_block.h"
#include "tests/host/run_loop.h"
#include "tests/support/alloc_counter.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vhost::makeHost;
using vhost::Ref;

// ---- MemoryStream

TEST(HostMemoryStream, ChunkLimitsMakeShortTransfersThatStillAddUp) {
    // A limit of 0 stands for no limit, so the upper-bound checks below are skipped for it. With a
    // write limit of 5, the 17 bytes need at least four calls, for example 5, 5, 5 and 2.
    struct Case {
        int32 readChunk, writeChunk;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{3, 5}, Case{7, 2}}) {
        SCOPED_TRACE(testing::Message() << "read " << c.readChunk << " write " << c.writeChunk);
        auto s = makeHost<vhost::MemoryStream>();
        s->setReadChunk(c.readChunk);
        s->setWriteChunk(c.writeChunk);
        // The array holds 18 chars with its terminator; only the 17 visible ones are written and
        // compared.
        char text[] = "seventeen bytes!!";
        int32 done = 0, total = 0;
        while (total < 17) {
            ASSERT_EQ(s->write(text + total, 17 - total, &done), kResultOk);
            // A successful call that moved nothing would keep total unchanged and spin this loop
            // forever, so the test stops here instead.
            ASSERT_GT(done, 0);
            if (c.writeChunk) {
                ASSERT_LE(done, c.writeChunk);
            }
            total += done;
        }
        ASSERT_EQ(s->bytes().size(), 17u);
        s->rewind();
        char back[17] = {};
        total = 0;
        while (total < 17) {
            ASSERT_EQ(s->read(back + total, 17 - total, &done), kResultOk);
            ASSERT_GT(done, 0);
            if (c.readChunk) {
                ASSERT_LE(done, c.readChunk);
            }
            total += done;
        }
        EXPECT_EQ(std::memcmp(back, text, 17), 0);
        // The end of the stream is reported as success with a count of 0, not as an error. Loops
        // such as readAll must therefore check the count as well as the result.
        ASSERT_EQ(s->read(back, 4, &done), kResultOk);
        EXPECT_EQ(done, 0) << "a read at the end moves nothing";
    }
}

TEST(HostMemoryStream, SeekRulesCapacityAndBadArguments) {
    auto s = makeHost<vhost::MemoryStream>(std::vector<std::uint8_t>{1, 2, 3, 4});
    int64 pos = -1;
    // One back from the end of four bytes is position 3. The next seek starts from there, and 3 -
    // 4 = -1 is refused.
    EXPECT_EQ(s->seek(-1, IBStream::kIBSeekEnd, &pos), kResultOk);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(s->seek(-4, IBStream::kIBSeekCur, &pos), kInvalidArgument) << "before the start";
    EXPECT_EQ(s->seek(0, 7, &pos), kInvalidArgument) << "unknown mode";
    // The end is at 4, so adding INT64_MAX does not fit in an int64; the stream has to detect this
    // before adding.
    EXPECT_EQ(s->seek(INT64_MAX, IBStream::kIBSeekEnd, &pos), kInvalidArgument) << "overflowing position";
    EXPECT_EQ(s->tell(nullptr), kInvalidArgument);

    // A write past the end fills the gap with zeros.
    ASSERT_EQ(s->seek(6, IBStream::kIBSeekSet, nullptr), kResultOk);
    // Offsets 4 and 5 were never written and become zeros; the 9 lands at offset 6, which makes
    // the size 7.
    std::uint8_t nine = 9;
    int32 done = 0;
    ASSERT_EQ(s->write(&nine, 1, &done), kResultOk);
    EXPECT_EQ(s->bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4, 0, 0, 9}));

    // A full stream moves nothing and says so through the count.
    s->setWriteCapacity(8);
    // Seven of the eight bytes are in use, so the first two-byte write stores one byte and the
    // second stores none. Both return kResultOk, so only the count tells the caller about the
    // loss.
    std::uint8_t two[2] = {5, 6};
    ASSERT_EQ(s->write(two, 2, &done), kResultOk);
    EXPECT_EQ(done, 1);
    ASSERT_EQ(s->write(two, 2, &done), kResultOk);
    EXPECT_EQ(done, 0);

    EXPECT_EQ(s->read(nullptr, 1, &done), kInvalidArgument);
    EXPECT_EQ(s->write(two, -1, &done), kInvalidArgument);
    EXPECT_EQ(done, 0);
}

// ---- Host context: messages and attribute lists

TEST(HostContext, CreatesMessagesWhoseAttributesKeepTheirKinds) {
    auto host = makeHost<vhost::HostApplication>(u"Bench");
    String128 name{};
    ASSERT_EQ(host->getName(name), kResultOk);
    EXPECT_EQ(std::u16string(name), u"Bench");

    // createInstance takes its ids as non-const arrays, so the constant interface ids are copied
    // into local ones first.
    TUID cid, iid;
    std::memcpy(cid, IMessage::iid, sizeof cid);
    std::memcpy(iid, IMessage::iid, sizeof iid);
    void* obj = nullptr;
    ASSERT_EQ(host->createInstance(cid, iid, &obj), kResultOk);
    // createInstance hands out a reference, which adopt takes over. Using share here would add a
    // second one and the message would never be deleted.
    auto msg = Ref<IMessage>::adopt(static_cast<IMessage*>(obj));
    // An id that was never set reads as null, which keeps it distinct from an empty id.
    EXPECT_EQ(msg->getMessageID(), nullptr);
    msg->setMessageID("Hello");
    EXPECT_STREQ(msg->getMessageID(), "Hello");

    // This pointer is borrowed: the message keeps the list in its own Ref, so it must not be
    // released here and is valid only while msg lives.
    IAttributeList* a = msg->getAttributes();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->setInt("n", -5), kResultOk);
    ASSERT_EQ(a->setFloat("x", 0.25), kResultOk);
    ASSERT_EQ(a->setString("s", u"gong"), kResultOk);
    // The leading zero byte shows that binary data goes by its size and is not cut like a C
    // string.
    const char blob[3] = {0, 1, 2};
    ASSERT_EQ(a->setBinary("b", blob, 3), kResultOk);
    int64 n = 0;
    double x = 0;
    EXPECT_EQ(a->getInt("n", n), kResultOk);
    EXPECT_EQ(n, -5);
    EXPECT_EQ(a->getFloat("x", x), kResultOk);
    EXPECT_EQ(x, 0.25);
    // A lookup matches both key and kind, so a wrong kind gives the same kResultFalse as a missing
    // key. Only a null id counts as an invalid argument.
    EXPECT_EQ(a->getInt("x", n), kResultFalse) << "a float is not an int";
    EXPECT_EQ(a->getInt("missing", n), kResultFalse);
    EXPECT_EQ(a->setInt(nullptr, 1), kInvalidArgument);
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(a->getBinary("b", data, size), kResultOk);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(data, blob, 3), 0);

    // Strings are cut to the caller's buffer, terminator included, never
    // splitting a surrogate pair.
    TChar small[3];
    // The size is in bytes, not characters: three TChars are 6 bytes, which leaves room for two
    // characters and the terminator.
    ASSERT_EQ(a->getString("s", small, sizeof small), kResultOk);
    EXPECT_EQ(std::u16string(small), u"go");
    // The bell character takes two UTF-16 units, so the string has three. Two would fit, but the
    // second is half of the pair, so the copy stops after "a".
    ASSERT_EQ(a->setString("pair", u"a\U0001F514"), kResultOk);
    ASSERT_EQ(a->getString("pair", small, sizeof small), kResultOk);
    EXPECT_EQ(std::u16string(small), u"a");
    EXPECT_EQ(a->getString("s", small, 1), kInvalidArgument) << "no room for the terminator";

    // Unknown classes are refused with a null result.
    std::memcpy(cid, IHostApplication::iid, sizeof cid);
    // Starting from a non-null value proves that the refused call clears the pointer itself. The
    // refusal also leaves the created count at 1.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(host->createInstance(cid, iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(host->createdInstances(), 1);
}

// ---- Queued connection with two recording points

class RecordingPoint : public vhost::HostObject<IConnectionPoint> {
public:
    // The pointer passed in is borrowed, so share adds the reference that disconnect or the
    // destructor later releases.
    tresult PLUGIN_API connect(IConnectionPoint* other) override {
        peer = Ref<IConnectionPoint>::share(other);
        return kResultOk;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint* other) override {
        if (other != peer.get()) return kInvalidArgument;
        peer.reset();
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage* message) override {
        // The string copies the id, so it stays valid after the message is gone. The id must not
        // be null, which holds here because send sets one on each message.
        received.push_back(message->getMessageID());
        // Answers a "ping" with a "pong", to show pump carries replies too.
        if (received.back() == "ping" && peer) send("pong");
        return kResultOk;
    }
    // Needs a connected peer. The local reference to the message ends on return, so a receiver
    // that delivers it later has to hold its own.
    tresult send(const char* id) {
        auto m = makeHost<vhost::Message>();
        m->setMessageID(id);
        return peer->notify(m.get());
    }
    Ref<IConnectionPoint> peer;
    std::vector<std::string> received;
};

TEST(HostConnection, QueuedMessagesArriveOnlyWhenPumpedAndInOrder) {
    auto a = makeHost<RecordingPoint>();
    auto b = makeHost<RecordingPoint>();
    {
        // The inner scope ends the connection and the kept proxy before the reference counts of a
        // and b are checked.
        vhost::Connection c(a.get(), b.get(), vhost::ConnectionMode::Queued);
        ASSERT_EQ(c.connect(), kResultOk);
        ASSERT_TRUE(a->peer && b->peer);
        EXPECT_NE(a->peer.get(), static_cast<IConnectionPoint*>(b.get())) << "each half talks to a proxy";

        EXPECT_EQ(a->send("one"), kResultOk);
        EXPECT_EQ(a->send("ping"), kResultOk);
        EXPECT_TRUE(b->received.empty()) << "nothing arrives before the pump";
        EXPECT_EQ(c.pending(), 2u);
        // Delivering "ping" makes b queue "pong" while the pump is running. The pump has to go on
        // until the queue is empty; handling just the two messages pending at the start would
        // return 2.
        EXPECT_EQ(c.pump(), 3) << "one, ping, and the pong sent while pumping";
        EXPECT_EQ(b->received, (std::vector<std::string>{"one", "ping"}));
        EXPECT_EQ(a->received, (std::vector<std::string>{"pong"}));
        EXPECT_EQ(c.sentByComponent(), 2);
        EXPECT_EQ(c.sentByController(), 1);
        EXPECT_EQ(a->peer->notify(nullptr), kInvalidArgument);

        // After disconnect a kept proxy refuses messages and nothing is pending.
        Ref<IConnectionPoint> kept = a->peer;
        // This message is left queued on purpose, so that the pending count of 0 shows disconnect
        // discards undelivered messages. The extra reference in kept lets the proxy outlive a's
        // own.
        a->send("late");
        ASSERT_EQ(c.disconnect(), kResultOk);
        EXPECT_EQ(c.pending(), 0u);
        EXPECT_FALSE(a->peer) << "the half was disconnected from its proxy";
        auto m = makeHost<vhost::Message>();
        EXPECT_EQ(kept->notify(m.get()), kResultFalse);
    }
    // A count of 1 is the test's own Ref, so neither the connection nor a peer still holds the
    // point.
    EXPECT_EQ(a->refCount(), 1u);
    EXPECT_EQ(b->refCount(), 1u);
}

TEST(HostConnection, DirectMessagesArriveAtOnce) {
    auto a = makeHost<RecordingPoint>();
    auto b = makeHost<RecordingPoint>();
    vhost::Connection c(a.get(), b.get(), vhost::ConnectionMode::Direct);
    ASSERT_EQ(c.connect(), kResultOk);
    EXPECT_EQ(a->peer.get(), static_cast<IConnectionPoint*>(b.get()));
    // The calls nest: b's notify sends "pong" into a's notify before this send returns, so both
    // lists are complete with no pump.
    a->send("ping");
    EXPECT_EQ(b->received, (std::vector<std::string>{"ping"}));
    EXPECT_EQ(a->received, (std::vector<std::string>{"pong"}));
    EXPECT_EQ(c.pump(), 0);
}

// ---- RunLoop and PlugFrame

class CountingTimer : public vhost::HostObject<Linux::ITimerHandler> {
public:
    // Unregistering happens inside the callback, so the loop must cope with its timer list
    // changing while it fires timers. The test's own Ref keeps the handler alive when the loop
    // drops its reference.
    void PLUGIN_API onTimer() override {
        stamps.push_back(loop->now());
        if (stopAfter && stamps.size() == stopAfter) loop->unregisterTimer(this);
    }
    // Borrowed, and must be set before the first firing because onTimer uses it unchecked.
    vhost::RunLoop* loop = nullptr;
    // Zero means the timer never stops itself.
    std::size_t stopAfter = 0;
    std::vector<std::uint64_t> stamps;
};

TEST(HostRunLoop, TimersFireInTimeOrderAndMayUnregisterThemselves) {
    auto loop = makeHost<vhost::RunLoop>();
    auto fast = makeHost<CountingTimer>();
    auto slow = makeHost<CountingTimer>();
    fast->loop = slow->loop = loop.get();
    fast->stopAfter = 3;
    ASSERT_EQ(loop->registerTimer(fast.get(), 10), kResultOk);
    ASSERT_EQ(loop->registerTimer(slow.get(), 25), kResultOk);
    EXPECT_EQ(loop->registerTimer(fast.get(), 10), kResultFalse) << "already registered";
    EXPECT_EQ(loop->registerTimer(fast.get(), 0), kInvalidArgument);
    // One reference is the test's and one the loop's; the two refused registrations added none.
    EXPECT_EQ(fast->refCount(), 2u) << "the loop holds the handler";

    // The argument is a span of time, not a target: 9 stops just short of the first firing, and 51
    // more ends at 60.
    EXPECT_EQ(loop->advance(9), 0);
    EXPECT_EQ(loop->advance(51), 5);  // fast at 10, 20, 30 (then stops); slow at 25, 50
    EXPECT_EQ(fast->stamps, (std::vector<std::uint64_t>{10, 20, 30}));
    EXPECT_EQ(slow->stamps, (std::vector<std::uint64_t>{25, 50}));
    EXPECT_EQ(loop->timerCount(), 1u);
    EXPECT_EQ(fast->refCount(), 1u) << "an unregistered handler is let go";
    EXPECT_EQ(loop->unregisterTimer(fast.get()), kResultFalse);
    // The clock ends at the full 60 rather than at the last firing, which was at 50.
    EXPECT_EQ(loop->now(), 60u);
}

class FdHandler : public vhost::HostObject<Linux::IEventHandler> {
public:
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override { seen.push_back(fd); }
    std::vector<int> seen;
};

class SizedView : public vhost::HostObject<IPlugView> {
public:
    tresult PLUGIN_API isPlatformTypeSupported(FIDString) override { return kResultTrue; }
    tresult PLUGIN_API attached(void*, FIDString) override { return kResultOk; }
    tresult PLUGIN_API removed() override { return kResultOk; }
    tresult PLUGIN_API onWheel(float) override { return kResultOk; }
    tresult PLUGIN_API onKeyDown(char16, int16, int16) override { return kResultOk; }
    tresult PLUGIN_API onKeyUp(char16, int16, int16) override { return kResultOk; }
    tresult PLUGIN_API getSize(ViewRect* r) override {
        *r = rect;
        return kResultOk;
    }
    // Storing the rectangle lets the test see whether the frame passed a resize on to the view.
    tresult PLUGIN_API onSize(ViewRect* r) override {
        rect = *r;
        return kResultOk;
    }
    tresult PLUGIN_API onFocus(TBool) override { return kResultOk; }
    tresult PLUGIN_API setFrame(IPlugFrame*) override { return kResultOk; }
    tresult PLUGIN_API canResize() override { return kResultTrue; }
    tresult PLUGIN_API checkSizeConstraint(ViewRect*) override { return kResultOk; }
    ViewRect rect{0, 0, 100, 100};
};

TEST(HostRunLoop, EventHandlersRunForTheirDescriptorAndFrameOffersTheLoop) {
    auto loop = makeHost<vhost::RunLoop>();
    auto h = makeHost<FdHandler>();
    ASSERT_EQ(loop->registerEventHandler(h.get(), 7), kResultOk);
    EXPECT_EQ(loop->registerEventHandler(h.get(), -1), kInvalidArgument);
    // signal returns how many handlers ran, so a descriptor nobody registered gives 0.
    EXPECT_EQ(loop->signal(8), 0);
    EXPECT_EQ(loop->signal(7), 1);
    EXPECT_EQ(h->seen, (std::vector<int>{7}));
    ASSERT_EQ(loop->unregisterEventHandler(h.get()), kResultOk);
    EXPECT_EQ(loop->signal(7), 0);

    auto frame = makeHost<vhost::PlugFrame>(loop.get());
    auto found = vhost::queryRef<Linux::IRunLoop>(frame.get());
    EXPECT_EQ(found.get(), static_cast<Linux::IRunLoop*>(loop.get()));
    // Dropping this reference matters for the last check: with the frame still alive the loop's
    // count is 1, so the frame only borrows the loop, which must outlive it.
    found.reset();
    auto bare = makeHost<vhost::PlugFrame>();
    EXPECT_FALSE(vhost::queryRef<Linux::IRunLoop>(bare.get()));

    auto view = makeHost<SizedView>();
    ViewRect r{0, 0, 640, 480};
    EXPECT_EQ(frame->resizeView(view.get(), &r), kResultOk);
    EXPECT_EQ(view->rect.getWidth(), 640) << "the frame answers with onSize";
    frame->setAcceptResize(false);
    ViewRect r2{0, 0, 10, 10};
    EXPECT_EQ(frame->resizeView(view.get(), &r2), kResultFalse);
    EXPECT_EQ(view->rect.getWidth(), 640);
    // The refused request is recorded as well as the accepted one.
    EXPECT_EQ(frame->resizeRequests().size(), 2u);
    EXPECT_EQ(loop->refCount(), 1u);
}

// ---- Process lists

TEST(HostProcessLists, QueuesKeepOrderAndRefuseWhenFullWithoutTouchingTheHeap) {
    // Both lists are created before the allocation scope starts, so their own storage is not
    // counted.
    auto changes = std::make_unique<vhost::ParameterChanges>();
    auto events = std::make_unique<vhost::EventList>();
    testsupport::AllocScope scope;
    ASSERT_TRUE(changes->add(5, 0, 0.1));
    ASSERT_TRUE(changes->add(5, 10, 0.2));
    // The queue now holds offset 0 with 0.1 and offset 10 with 0.3. Offset 4 would break the
    // ascending order, so it is refused rather than inserted.
    ASSERT_TRUE(changes->add(5, 10, 0.3)) << "same offset replaces";
    EXPECT_FALSE(changes->add(5, 4, 0.4)) << "an offset before the last is refused";
    ASSERT_TRUE(changes->add(9, 0, 1.0));
    EXPECT_EQ(changes->getParameterCount(), 2);
    // Index 0 is the queue of parameter 5, which was added first; parameter 9 got a second queue.
    IParamValueQueue* q = changes->getParameterData(0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->getParameterId(), 5u);
    ASSERT_EQ(q->getPointCount(), 2);
    int32 offset = 0;
    ParamValue v = 0;
    ASSERT_EQ(q->getPoint(1, offset, v), kResultOk);
    EXPECT_EQ(offset, 10);
    EXPECT_EQ(v, 0.3);
    EXPECT_EQ(q->getPoint(2, offset, v), kInvalidArgument);
    EXPECT_EQ(changes->getParameterData(2), nullptr);

    // The loop index serves as the sample offset, so event 3 can be recognised below by its offset
    // of 3.
    for (int i = 0; i < vhost::kMaxEvents; ++i) ASSERT_TRUE(events->noteOn(i, 60, 1.0f));
    EXPECT_FALSE(events->noteOn(0, 60, 1.0f)) << "a full list refuses";
    Event e{};
    ASSERT_EQ(events->getEvent(3, e), kResultOk);
    EXPECT_EQ(e.type, Event::kNoteOnEvent);
    EXPECT_EQ(e.sampleOffset, 3);
    EXPECT_EQ(events->getEvent(-1, e), kInvalidArgument);
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
}

}  // namespace
