// The pending-exception cell, caught records, uncaught exceptions as traps,
// and the error objects with their text forms.

#include "runtime/core/tnr_exc.h"
#include "runtime/core/tnr_str.h"
#include "tests/runtime/core/core_values.h"
#include "tests/runtime/core/trap_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using rtest::TrapCapture;
using rtest::traps;

// Checks the life of a thrown value: a throw puts it in the current cell, tnr_exc_take moves it
// out into a caught record, and the record is then converted to text, tested, cast, rethrown or
// released. A value left in the cell becomes a trap at tnr_library_check_exc. Most checks watch
// reference counts, either directly or through the freed counter of a Thing, because who holds a
// reference at each step is the main contract here. The cell is process-wide, so the fixture
// empties it before and after each test.
tnr_str *S(const std::string &text) {
    return tnr_str_new(reinterpret_cast<const uint8_t *>(text.data()), text.size());
}
// Borrows s and copies by length, so bytes after an embedded NUL are kept.
std::string text_of(const tnr_str *s) { return std::string(reinterpret_cast<const char *>(s->bytes), s->len); }
// Takes s.
std::string take_text(tnr_str *s) {
    // The copy has to be made before the release, which may free the bytes.
    std::string t = text_of(s);
    tnr_str_release(s);
    return t;
}

// A program object of class id `row[0]`, counted by its own callbacks.
struct Thing {
    int64_t rc;
    // The runtime finds an object's class through this row. With id 40 a Thing lies outside the
    // error classes.
    const int64_t *class_row;
    // Points to a counter in the test, so a free can still be seen once the object is gone.
    int *freed;
};
const int64_t k_thing_row[2] = {40, 40};
void *thing_retain(void *p) {
    static_cast<Thing *>(p)->rc += 1;
    return p;
}
void thing_release(void *p) {
    auto *t = static_cast<Thing *>(p);
    // Only the last release counts as a free, and the counter is bumped before the delete because
    // its address is stored in the object.
    if (--t->rc == 0) {
        *t->freed += 1;
        delete t;
    }
}
// Starts with one reference, which the throw functions take over. A test that throws a new Thing
// therefore owes no release.
Thing *new_thing(int *freed) { return new Thing{1, k_thing_row, freed}; }

class CoreExc : public ::testing::Test {
protected:
    void SetUp() override {
        cap.install();
        tnr_exc_clear();
    }
    void TearDown() override {
        // A test may end with an exception still pending, as the rethrow test does. Clearing it
        // releases any value it holds and keeps it from the next test.
        tnr_exc_clear();
        tnr_library_set_sink(nullptr, nullptr);
    }
    // The caught error's text: takes the pending exception.
    std::string pending_text() {
        // Taking empties the cell and passes its reference to the record, so the record must be
        // released after its text is made. With nothing pending the record has kind 0 and the text
        // is empty.
        tnr_caught *c = tnr_exc_take();
        std::string t = take_text(tnr_caught_to_string(c));
        tnr_caught_release(c);
        return t;
    }
    TrapCapture cap;
};

TEST_F(CoreExc, ErrorTextForms) {
    // The code is shown only if it begins with "ERR_". An empty name leaves just the message, even
    // with such a code. An empty message drops the colon, unless a code is shown: "TypeError
    // [ERR_Y]: " keeps it.
    struct Case {
        const char *name;
        const char *message;
        const char *code;  // null: none
        const char *text;
    } cases[] = {
        {"TypeError", "bad", "ERR_X", "TypeError [ERR_X]: bad"},
        {"TypeError", "bad", "ENOENT", "TypeError: bad"},
        {"TypeError", "", nullptr, "TypeError"},
        {"TypeError", "", "ENOENT", "TypeError"},
        {"TypeError", "", "ERR_Y", "TypeError [ERR_Y]: "},
        {"", "bad", "ERR_X", "bad"},
        {"RangeError", "r", "ERR", "RangeError: r"},  // shorter than "ERR_": not coded
        {"RangeError", "r", "ERR_", "RangeError [ERR_]: r"},
    };
    for (const Case &c : cases) {
        tnr_str *m = S(c.message);
        tnr_error *e = tnr_error_new(tnr_error_kind_type, m);
        // The error keeps its own reference to the message, so the creator's is dropped at once.
        tnr_str_release(m);
        // The name field owns its string: the default is released before the new one is stored, or
        // it would leak. The kind stays TypeError throughout, so the expected texts show that the
        // name field decides.
        tnr_str_release(e->name);
        e->name = S(c.name);
        if (c.code != nullptr) tnr_error_set_code(e, c.code);
        EXPECT_EQ(take_text(tnr_error_to_string(e)), c.text) << c.name << "/" << c.message;
        tnr_error_release(e);
    }
}

// The texts the script language gives its own errors, from their name, code
// and message.
TEST_F(CoreExc, ErrorTextsAgreeWithTheScriptLanguage) {
    const auto rows = rtest::core_values("errtext");
    // The reader returns no rows when the data file can't be opened, and the loop would then pass
    // without testing anything.
    ASSERT_GE(rows.size(), 10u);
    for (const auto &row : rows) {
        const std::string name = rtest::unhex(row[0]);
        const std::string code = rtest::unhex(row[1]);
        const std::string message = rtest::unhex(row[2]);
        const std::string text = rtest::unhex(row[3]);
        tnr_str *m = S(message);
        tnr_error *e = tnr_error_new(tnr_error_kind_error, m);
        tnr_str_release(m);
        tnr_str_release(e->name);
        e->name = S(name);
        // An empty field means that the error has no code.
        if (!code.empty()) tnr_error_set_code(e, code.c_str());
        EXPECT_EQ(take_text(tnr_error_to_string(e)), text);
        tnr_error_release(e);
        // The runtime raises the undefined-global error itself.
        if (name == "ReferenceError" && message.size() > 16 &&
            message.compare(message.size() - 15, 15, " is not defined") == 0) {
            // The fixed ending " is not defined" is 15 bytes long, so cutting it leaves the
            // global's name: "foo is not defined" has 18 bytes and gives "foo".
            tnr_str *global = S(message.substr(0, message.size() - 15));
            tnr_undef_global_read(global);
            tnr_str_release(global);
            EXPECT_EQ(pending_text(), text);
        }
    }
}

TEST_F(CoreExc, DefaultNamesAndClassRows) {
    const char *names[] = {"Error", "TypeError", "RangeError", "SyntaxError", "Error"};
    // Runs past both ends on purpose: -1, 5 and 6 fall back to row 0, the plain Error.
    for (int32_t kind = -1; kind <= 6; ++kind) {
        // A null message is stored as an empty string, so readers of the field need no null test,
        // while a missing code stays null.
        tnr_error *e = tnr_error_new(kind, nullptr);
        const int32_t row = kind >= 0 && kind <= 4 ? kind : 0;
        EXPECT_EQ(e->vt, &tnr_error_vts[row]) << kind;
        EXPECT_EQ(text_of(e->name), names[row]);
        EXPECT_EQ(e->message->len, 0u);
        EXPECT_EQ(e->code, nullptr);
        EXPECT_TRUE(tnr_error_is(e));
        tnr_error_release(e);
    }
    int freed = 0;
    Thing *t = new_thing(&freed);
    // An ordinary object is told apart by its class id, 40 here.
    EXPECT_FALSE(tnr_error_is(t));
    thing_release(t);
}

TEST_F(CoreExc, ThrowingReplacesAndClearing) {
    EXPECT_FALSE(tnr_exc_pending());
    tnr_throw_str(S("first"));
    tnr_throw_f64(1.5);  // releases "first" (AddressSanitizer sees a leak otherwise)
    EXPECT_TRUE(tnr_exc_pending());
    EXPECT_EQ(tnr_cur->kind, tnr_exc_number);
    int freed = 0;
    // The throw takes over the new object's only reference, so the next throw, which replaces it,
    // frees the object.
    tnr_throw_obj(new_thing(&freed), &thing_retain, &thing_release, nullptr);
    tnr_throw_bool(true);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(pending_text(), "true");
    EXPECT_FALSE(tnr_exc_pending());
    tnr_throw_ref(new_thing(&freed), &thing_retain, &thing_release, nullptr);
    tnr_exc_reset();
    // A reset releases the pending value as well, which brings the count to the second Thing.
    EXPECT_EQ(freed, 2);
    EXPECT_FALSE(tnr_exc_pending());
}

TEST_F(CoreExc, CaughtToStringByKind) {
    int freed = 0;
    // Small, but still written in plain decimal form without an exponent.
    tnr_throw_f64(-0.000001);
    EXPECT_EQ(pending_text(), "-0.000001");
    tnr_throw_bool(false);
    EXPECT_EQ(pending_text(), "false");
    tnr_throw_str(S("plain"));
    EXPECT_EQ(pending_text(), "plain");
    tnr_throw_obj(new_thing(&freed), &thing_retain, &thing_release, nullptr);
    EXPECT_EQ(pending_text(), "[object Object]");
    tnr_throw_ref(new_thing(&freed), &thing_retain, &thing_release, nullptr);
    EXPECT_EQ(pending_text(), "[object Object]");
    tnr_throw_error(tnr_error_kind_range, S("too far"));
    EXPECT_EQ(pending_text(), "RangeError: too far");
    // The call above took the exception, so this one finds an empty cell.
    EXPECT_EQ(pending_text(), "");  // kind 0
    // Each Thing was freed when its caught record was released, once for the object kind and once
    // for the reference kind.
    EXPECT_EQ(freed, 2);
}

TEST_F(CoreExc, RethrowKeepsTheRecordsReference) {
    tnr_throw_str(S("again"));
    tnr_caught *c = tnr_exc_take();
    auto *s = static_cast<tnr_str *>(c->reference);
    // Taking moves the reference out of the cell without adding one.
    EXPECT_EQ(s->rc, 1);
    tnr_rethrow(c);
    // Each rethrow adds a reference for the cell and releases what the cell held: 1 to 2, then 3
    // and back to 2.
    tnr_rethrow(c);  // drops the first rethrow's reference
    EXPECT_EQ(s->rc, 2);
    tnr_exc_clear();
    EXPECT_EQ(s->rc, 1);
    tnr_caught_release(c);  // frees string and record

    int freed = 0;
    tnr_throw_obj(new_thing(&freed), &thing_retain, &thing_release, nullptr);
    c = tnr_exc_take();
    tnr_rethrow(c);
    EXPECT_EQ(static_cast<Thing *>(c->reference)->rc, 2);
    // The record goes first this time. The cell's own reference keeps the object alive until the
    // clear below.
    tnr_caught_release(c);
    EXPECT_EQ(freed, 0);
    tnr_exc_clear();
    EXPECT_EQ(freed, 1);

    // A record of kind 0 changes nothing, even over a pending exception.
    tnr_caught *none = tnr_exc_take();
    tnr_throw_f64(7);
    tnr_rethrow(none);
    EXPECT_EQ(tnr_cur->kind, tnr_exc_number);
    EXPECT_EQ(tnr_cur->number, 7);
    tnr_caught_release(none);

    // Kind 6 pends without a value.
    none = tnr_exc_take();
    // The kind is set by hand to reach a state that none of the throw calls in this test produce.
    // It carries no reference, so there is nothing to retain or release.
    none->kind = tnr_exc_empty;
    tnr_rethrow(none);
    EXPECT_TRUE(tnr_exc_pending());
    EXPECT_EQ(tnr_cur->kind, tnr_exc_empty);
    tnr_caught_release(none);
}

TEST_F(CoreExc, InstanceofAndCheckedCast) {
    int freed = 0;
    tnr_throw_obj(new_thing(&freed), &thing_retain, &thing_release, nullptr);
    tnr_caught *c = tnr_exc_take();
    // The two numbers are an inclusive range of class ids, so a class without subclasses uses its
    // own id twice.
    EXPECT_TRUE(tnr_caught_instanceof(c, 40, 40));
    EXPECT_TRUE(tnr_caught_instanceof(c, 0, 100));
    EXPECT_FALSE(tnr_caught_instanceof(c, 41, 50));
    EXPECT_FALSE(tnr_caught_instanceof(c, -1, 39));  // unsigned: -1 is above every id
    // A successful cast returns a reference of its own, hence the count of 2 and the separate
    // release below.
    void *got = tnr_caught_check_obj(c, 40, 40, "Thing");
    EXPECT_EQ(got, c->reference);
    EXPECT_EQ(static_cast<Thing *>(got)->rc, 2);
    thing_release(got);
    // A failed cast returns null and leaves a TypeError pending, so a caller has to look at the
    // exception before going on. The record being cast stays valid.
    EXPECT_EQ(tnr_caught_check_obj(c, 1, 2, "Other"), nullptr);
    ASSERT_TRUE(tnr_exc_pending());
    EXPECT_EQ(pending_text(), "TypeError: caught value is not an instance of Other (checked cast)");
    // The message is held to 159 bytes, never splitting a character.
    std::string long_name;
    // 60 signs of three bytes make 180. After the 35 bytes of fixed text 124 are left, room for 41
    // whole signs (123 bytes), so the message stops at 158 and loses its "(checked cast)" ending.
    for (int i = 0; i < 60; ++i) long_name += "\xe2\x82\xac";
    EXPECT_EQ(tnr_caught_check_obj(c, 1, 2, long_name.c_str()), nullptr);
    tnr_caught *e = tnr_exc_take();
    const tnr_str *m = static_cast<tnr_error *>(e->reference)->message;
    EXPECT_EQ(m->len, 158u);  // 35 ASCII bytes and 41 three-byte characters
    EXPECT_TRUE(tnr_str_is_well_formed(m));
    tnr_caught_release(e);
    tnr_caught_release(c);
    EXPECT_EQ(freed, 1);

    tnr_throw_f64(1);
    c = tnr_exc_take();
    // A thrown number has no class, so even a wide range doesn't match.
    EXPECT_FALSE(tnr_caught_instanceof(c, 0, 100));
    tnr_caught_release(c);
}

TEST_F(CoreExc, NamedCodedAndUndefinedGlobalErrors) {
    // Both strings are handed over to the error, so nothing is released here.
    tnr_throw_error_named(S("ReferenceError"), S("x"));
    tnr_caught *c = tnr_exc_take();
    auto *e = static_cast<tnr_error *>(c->reference);
    EXPECT_TRUE(tnr_error_is(e));
    // ReferenceError has no row of its own: it uses the plain Error row and differs only by its
    // name.
    EXPECT_EQ(e->vt, &tnr_error_vts[0]);
    EXPECT_EQ(take_text(tnr_error_to_string(e)), "ReferenceError: x");
    tnr_caught_release(c);

    // The name picks the row by an exact, case-sensitive match. Any other name gets row 0 but is
    // kept as given, and DOMException is one of those although row 4 exists.
    struct {
        const char *name;
        int32_t row;
    } named[] = {{"TypeError", 1}, {"RangeError", 2}, {"SyntaxError", 3}, {"typeError", 0}, {"DOMException", 0}};
    for (const auto &n : named) {
        tnr_throw_error_named(S(n.name), S("m"));
        c = tnr_exc_take();
        e = static_cast<tnr_error *>(c->reference);
        EXPECT_EQ(e->vt, &tnr_error_vts[n.row]) << n.name;
        EXPECT_EQ(text_of(e->name), n.name);
        tnr_caught_release(c);
    }

    tnr_str *name = S("missingThing");
    tnr_undef_global_read(name);
    EXPECT_EQ(name->rc, 1);  // borrowed
    tnr_str_release(name);
    EXPECT_EQ(pending_text(), "ReferenceError: missingThing is not defined");

    // The kind arrives as a double and is cut towards zero: 2.9 becomes 2 and -0.5 becomes 0.
    // Values outside 0 to 4 after that, and NaN, choose row 0.
    struct {
        double kind;
        int32_t row;
    } kinds[] = {{2.9, 2}, {-0.5, 0}, {4, 4}, {5, 0}, {-1, 0}, {1e300, 0}, {__builtin_nan(""), 0}};
    for (const auto &k : kinds) {
        tnr_str *code = S("ERR_OUT_OF_RANGE");
        tnr_str *message = S("The value is out of range");
        tnr_throw_node_coded(code, message, k.kind);
        // Unlike the named form above, this call borrows its strings and retains them, so the
        // caller still has to release both.
        EXPECT_EQ(code->rc, 2);  // the error holds one, the caller keeps its own
        EXPECT_EQ(message->rc, 2);
        c = tnr_exc_take();
        e = static_cast<tnr_error *>(c->reference);
        EXPECT_EQ(e->vt, &tnr_error_vts[k.row]) << k.kind;
        EXPECT_EQ(e->code, code);
        tnr_caught_release(c);
        tnr_str_release(code);
        tnr_str_release(message);
    }
    tnr_str *empty = S("");
    tnr_str *message = S("m");
    // An empty code is stored as no code at all.
    tnr_throw_node_coded(empty, message, 1);
    c = tnr_exc_take();
    EXPECT_EQ(static_cast<tnr_error *>(c->reference)->code, nullptr);
    tnr_caught_release(c);
    tnr_str_release(empty);
    tnr_str_release(message);

    tnr_throw_error_msg_code(2, reinterpret_cast<const uint8_t *>("nope"), 4, "ENOENT");
    c = tnr_exc_take();
    e = static_cast<tnr_error *>(c->reference);
    // The getter returns a new reference, which take_text releases. The code can be read although
    // the text leaves it out for lack of the "ERR_" prefix.
    EXPECT_EQ(take_text(tnr_error_code(e)), "ENOENT");
    EXPECT_EQ(take_text(tnr_error_to_string(e)), "RangeError: nope");
    // Null removes the code again and releases the old string.
    tnr_error_set_code(e, nullptr);
    EXPECT_EQ(tnr_error_code(e), nullptr);
    tnr_caught_release(c);
}

TEST_F(CoreExc, DomExceptions) {
    // The lookup is exact and case-sensitive, and a name without a legacy code gives 0.
    struct {
        const char *name;
        double code;
    } codes[] = {{"NotFoundError", 8},    {"ReferenceError", 0}, {"IndexSizeError", 1},
                 {"DataCloneError", 25},  {"SyntaxError", 12},   {"notfounderror", 0}};
    for (const auto &row : codes) {
        tnr_str *n = S(row.name);
        EXPECT_EQ(tnr_domex_code_of(n), row.code) << row.name;
        tnr_str_release(n);
    }
    tnr_throw_domex("AbortError", "stopped");
    tnr_caught *c = tnr_exc_take();
    auto *e = static_cast<tnr_error *>(c->reference);
    // Row 4 marks a DOM exception, which has the larger tnr_domex layout needed by the cause
    // functions below.
    EXPECT_EQ(e->vt, &tnr_error_vts[4]);
    EXPECT_TRUE(tnr_error_is(e));
    EXPECT_EQ(tnr_domex_code(e), 20);
    EXPECT_FALSE(tnr_domex_has_cause(e));
    EXPECT_EQ(take_text(tnr_error_to_string(e)), "AbortError: stopped");
    tnr_caught_release(c);

    // The cause is dropped through the hook at the last release only.
    static int drops;
    // Static so that the hook, a lambda without captures, can count in it.
    drops = 0;
    tnr_domex_install_cause_drop([](tnr_error *d) {
        drops += 1;
        // The hook has to let go of the cause itself. Here it only clears the field, because the
        // pointer stored below was never retained.
        reinterpret_cast<tnr_domex *>(d)->cause = nullptr;
    });
    tnr_error *d = tnr_domex_alloc();
    reinterpret_cast<tnr_domex *>(d)->cause = d;  // any non-null reference
    reinterpret_cast<tnr_domex *>(d)->has_cause = 1;
    EXPECT_TRUE(tnr_domex_has_cause(d));
    EXPECT_EQ(take_text(tnr_error_to_string(d)), "");  // zeroed: no name, no message
    // The count goes 1, 2, 1, 0, so the hook may fire only at the second release.
    tnr_error_retain(d);
    tnr_error_release(d);
    EXPECT_EQ(drops, 0);
    tnr_error_release(d);
    EXPECT_EQ(drops, 1);
    // The hook is process-wide and would otherwise run for exceptions freed by later tests.
    tnr_domex_install_cause_drop(nullptr);
}

TEST_F(CoreExc, UncaughtExceptionsTrap) {
    int freed = 0;
    struct Case {
        std::function<void()> thrower;
        std::string message;
    };
    // The text is cut to 1013 bytes, which together with "Uncaught " and the newline makes a
    // message of 1023.
    const std::string long_text(2000, 'a');
    // The sign takes up bytes 1011 to 1013, counted from zero, and a cut at 1013 would split it.
    // It is dropped whole, leaving 1011 bytes.
    std::string accented(1011, 'b');
    accented += "\xe2\x82\xac";  // a euro sign across byte 1013
    const Case cases[] = {
        {[] { tnr_throw_f64(1.5); }, "Uncaught 1.5\n"},
        {[] { tnr_throw_bool(true); }, "Uncaught true\n"},
        {[&] { tnr_throw_obj(new_thing(&freed), &thing_retain, &thing_release, nullptr); }, "Uncaught [object]\n"},
        {[&] { tnr_throw_ref(new_thing(&freed), &thing_retain, &thing_release, nullptr); }, "Uncaught [object]\n"},
        {[] { tnr_throw_error(1, S("bad")); }, "Uncaught TypeError: bad\n"},
        {[] { tnr_throw_str(S("thrown")); }, "Uncaught thrown\n"},
        {[] { tnr_throw_str(S(std::string("cut\0here", 8))); }, "Uncaught cut"},  // ends at the NUL
        {[&] { tnr_throw_str(S(long_text)); }, "Uncaught " + std::string(1013, 'a') + "\n"},
        {[&] { tnr_throw_str(S(accented)); }, "Uncaught " + std::string(1011, 'b') + "\n"},
        {[] {
             tnr_caught *none = tnr_exc_take();
             none->kind = tnr_exc_empty;
             tnr_rethrow(none);
             tnr_caught_release(none);
         },
         "Uncaught (no exception)\n"},
    };
    for (const Case &c : cases) {
        cap.install();
        // Set after the install and before the trap, since the record takes its entry name from
        // this variable.
        tnr_library_entry_symbol = "tnpr_test_entry";
        c.thrower();
        // The throw above only fills the cell. The trap comes from this check, which is why the
        // thrower can run outside traps().
        EXPECT_TRUE(traps([] { tnr_library_check_exc(); }));
        EXPECT_EQ(cap.calls, 1);
        EXPECT_EQ(cap.message(), c.message);
        EXPECT_EQ(cap.code(), "TN4013");
        EXPECT_EQ(cap.entry(), "tnpr_test_entry");
        // The cell is emptied although control left through the trap.
        EXPECT_FALSE(tnr_exc_pending());
    }
    // One free for each of the two object cases: trapping releases the thrown value too.
    EXPECT_EQ(freed, 2);

    // Nothing pending: no trap.
    cap.install();
    EXPECT_FALSE(traps([] { tnr_library_check_exc(); }));
    EXPECT_EQ(cap.calls, 0);
}

TEST_F(CoreExc, ReadyTrapRecordsPassUnchanged) {
    // A leading 0x01 marks text that is already a trap record, with message, code and entry
    // separated by 0x1f. It is delivered as it stands, without "Uncaught " or a newline and under
    // its own code.
    const std::string record = std::string("\x01") + "tarnlex: RangeError: inner\x1fTN4014\x1finner_entry";
    // 1501 bytes with the marker, of which the first 1024 are delivered.
    const std::string huge = std::string("\x01") + std::string(1500, 'z');
    struct Case {
        bool as_error;
        std::string thrown;
        std::string delivered;
    } cases[] = {
        {false, record, record},
        {true, record, record},
        {false, huge, huge.substr(0, 1024)},
    };
    for (const Case &c : cases) {
        cap.install();
        if (c.as_error) {
            // The marker is looked for in an error's message as well, so wrapping a record in an
            // error doesn't add "Error: " in front.
            tnr_throw_error(0, S(c.thrown));
        } else {
            tnr_throw_str(S(c.thrown));
        }
        EXPECT_TRUE(traps([] { tnr_library_check_exc(); }));
        EXPECT_EQ(cap.record, c.delivered);
        EXPECT_FALSE(tnr_exc_pending());
    }
}

TEST_F(CoreExc, CellSwapAndExitHint) {
    // A second cell, zeroed so that it starts with nothing pending.
    tnr_exc_cell other = {};
    // Swapping returns the cell that was current until then, so a caller can put it back later.
    EXPECT_EQ(tnr_exc_swap_cell(&other), &tnr_main_exc);
    tnr_throw_f64(3);
    EXPECT_EQ(tnr_exc_current_cell(), &other);
    EXPECT_EQ(other.kind, tnr_exc_number);
    EXPECT_EQ(tnr_main_exc.kind, tnr_exc_none);
    // Null selects the main cell again. The number stays behind in other, which is why nothing is
    // pending afterwards.
    EXPECT_EQ(tnr_exc_swap_cell(nullptr), &other);
    EXPECT_EQ(tnr_exc_current_cell(), &tnr_main_exc);
    EXPECT_FALSE(tnr_exc_pending());

    // Zeroed first, so that the 1 read below can only come from printing the uncaught exception.
    tnr_exit_code_note(0);
    tnr_throw_str(S("shown"));
    testing::internal::CaptureStderr();
    tnr_exc_print_uncaught();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Uncaught shown\n");
    EXPECT_EQ(tnr_exit_code_hint_get(), 1);
    // Printing uses up the exception, just as a trap does.
    EXPECT_FALSE(tnr_exc_pending());
}

}  // namespace
