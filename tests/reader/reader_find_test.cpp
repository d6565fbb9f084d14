// MVRead's search, personal scan, message list and jump, driven with keys over fixture areas.
#include "tests/reader/harness.h"

namespace {

// Hands back a closure that keeps n by value, since the check runs later, when run() has worked
// through the keys queued before it. It can also be called on the spot inside another check, as in
// showing(11)(). Row 6 is the subject row, and add_numbered gives message n the subject "Message
// n".
auto showing(int n)
{
    return [n] { EXPECT_EQ(ReaderTest::row_trimmed(6), "Subj: Message " + std::to_string(n)); };
}

TEST_F(ReaderTest, SearchFindsTheTextHighlightsItAndSpaceGoesOn)
{
    add_numbered("ALPHA", 10);
    // Ten numbered messages come first, so this one is number 11 and the last in the area.
    TestMessage hit;
    hit.subject = "Message 11";
    hit.text = "first line\rmy new Modem arrived\rlast line";
    add("ALPHA", {hit});
    keys({K_ENTER, key_char('s')});
    // Typed in lower case although the text has "Modem": the match ignores case.
    type("modem");
    keys({K_ENTER});
    at_this_point([] {
        showing(11)();
        // The text starts on row 8, so the second line, which holds the match, is on row 9. Row 8
        // must keep the normal colour.
        EXPECT_EQ(attr_span(9, 1, 20), 0x70);
        EXPECT_EQ(attr_span(8, 1, 10), 0x07);
    });
    // Space repeats the search after the current message. Nothing follows 11, so the box must come
    // up instead of the same hit again.
    keys({key_char(' ')});
    at_this_point([] {
        EXPECT_TRUE(screen_has("Search string not found."));
        EXPECT_TRUE(screen_has("Press <Esc>..."));
    });
    keys({K_ESC});
    at_this_point([] {
        showing(11)();
        EXPECT_EQ(attr_span(9, 1, 20), 0x70) << "the screen is not redrawn";
        EXPECT_EQ(attr_span(2, 7, 5), 0x0F) << "the number field in white again";
        EXPECT_EQ(cols(2, 7, 5), "11   ");
    });
    keys({key_char(' ')}); // the string was emptied: Space does nothing at all
    at_this_point([] { EXPECT_FALSE(screen_has("Search string:")); });
    // Back to message 1 first, so that the search has 4 still ahead of it. With eleven messages
    // "Message 4" cannot match a longer number such as 40.
    keys({K_CTRL_HOME, key_char('S')});
    type("Message 4");
    keys({K_ENTER});
    at_this_point(showing(4)); // a header field matches
    // The last string was found and is therefore kept, so S offers to go on with it before asking
    // for a new one.
    keys({key_char('S')});
    at_this_point([] { EXPECT_TRUE(screen_has("Continue last search?")); });
    // No later message from 5 to 11 holds "Message 4", so continuing ends in the not-found box.
    keys({key_char('y'), K_ENTER});
    at_this_point([] { EXPECT_TRUE(screen_has("Search string not found.")); });
    // Esc has to close the box first, otherwise Q would not reach the message screen.
    keys({K_ESC, key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, AKeyPressedDuringASearchStopsIt)
{
    // Fifty messages stand before the needle, which puts it in message 51, far from where the
    // search starts.
    add_numbered("ALPHA", 50);
    TestMessage hit;
    hit.text = "the needle";
    add("ALPHA", {hit});
    keys({K_ENTER, key_char('S')});
    type("needle");
    keys({K_ENTER, key_char('x')}); // waiting while the search runs: taken by the message box
    at_this_point([] {
        EXPECT_TRUE(screen_has("Search string not found."));
        EXPECT_EQ(cols(2, 7, 5), "1    ") << "stopped after the first message";
    });
    keys({K_ESC});
    at_this_point(showing(1));
    keys({key_char('S')});
    // A stopped search empties the string like a failed one: S goes straight to the input field
    // and does not offer to continue.
    at_this_point([] { EXPECT_TRUE(screen_has("Search string:")) << "the string was emptied"; });
    type("needle");
    // A check follows this Enter, not another key, and the search runs through to message 51,
    // whose text is on row 8.
    keys({K_ENTER});
    at_this_point([] { EXPECT_EQ(row_trimmed(8), "the needle"); });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, PersonalScanLooksAfterTheCurrentMessageByNamePrefix)
{
    // "John" has to match JOHNSON and johnson, so the test covers both the prefix and the case
    // rule. The name is saved before run() starts the reader.
    text_put(root.config.yourName, "John");
    root.save_config();
    std::vector<TestMessage> msgs(4);
    for (int i = 0; i < 4; ++i)
        msgs[static_cast<std::size_t>(i)].subject = "Message " + std::to_string(i + 1);
    msgs[0].to = "JOHNSON";
    msgs[2].to = "johnson";
    add("ALPHA", msgs);
    // Opens the area at message 1, which is itself addressed to the user. The scan must pass over
    // it and stop at 3.
    set_last_read("ALPHA", 1);
    keys({K_ENTER, key_char('p')});
    at_this_point(showing(3));
    // From 3 just message 4 is left, and it is not for the user.
    keys({key_char('P')});
    at_this_point([] { EXPECT_TRUE(screen_has("No personal messages found after this message.")); });
    keys({K_ESC});
    at_this_point([] {
        showing(3)();
        EXPECT_EQ(attr_span(2, 7, 5), 0x0F);
    });
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

TEST_F(ReaderTest, MessageListFromTheLastOfAHundred)
{
    add_numbered("ALPHA", 100);
    set_last_read("ALPHA", 100);
    // The list opens with the current message on row 2. That is 100, the last, so the rows below
    // stay empty.
    keys({K_ENTER, key_char('L')});
    at_this_point([] {
        EXPECT_EQ(row(1), "  Msg# │ To                   │ From                 │ Subject                  ");
        EXPECT_EQ(row_trimmed(2), "   100 │ ALL                  │ SENDER               │ Message 100");
        EXPECT_EQ(attr_span(2, 1, 80), 0x70);
        EXPECT_EQ(row_trimmed(3), "") << "only the last message is drawn";
        EXPECT_EQ(row(25), "  MVRead v1.02 - Message List/Selection - <Enter> selects, <Esc> keeps current  ");
    });
    // The bar is already on the top row, so each Up brings one earlier message in above it: 99,
    // then 98.
    keys({K_UP, K_UP});
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 6), "    98");
        EXPECT_EQ(cols(3, 1, 6), "    99");
        EXPECT_EQ(cols(4, 1, 6), "   100");
        EXPECT_EQ(attr_span(2, 1, 80), 0x70);
    });
    // The list has 23 rows, 2 to 24. With 100 on the last one, the first is 100 - 22 = 78.
    keys({K_END});
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 6), "    78");
        EXPECT_EQ(cols(24, 1, 6), "   100");
        EXPECT_EQ(attr_span(24, 1, 80), 0x70);
    });
    // A page is 22 messages, one less than the rows, so the top goes from 78 to 56 and the bar
    // from 100 to 78.
    keys({K_PGUP});
    at_this_point([] { EXPECT_EQ(cols(2, 1, 6), "    56") << "a page up from 100, the bar kept on row 24"; });
    keys({K_PGUP});
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 6), "    34");
        EXPECT_EQ(attr_span(24, 1, 80), 0x70);
    });
    keys({K_PGUP}); // from 56, one more page; from 34 (not above 45) PgUp goes home
    at_this_point([] { EXPECT_EQ(cols(2, 1, 6), "    12"); });
    // The bar is on 34 now, too near the start for a full page, so both the list and the bar go to
    // message 1.
    keys({K_PGUP});
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 6), "     1");
        EXPECT_EQ(attr_span(2, 1, 80), 0x70);
    });
    // One page of 22 down from 1 gives 23, with the bar still on the top row.
    keys({K_PGDN});
    at_this_point([] {
        EXPECT_EQ(cols(2, 1, 6), "    23");
        EXPECT_EQ(attr_span(2, 1, 80), 0x70);
    });
    keys({K_DOWN, K_ENTER});
    at_this_point([] {
        showing(24)();
        EXPECT_EQ(cols(2, 1, 12), " Msg: 24    ");
    });
    // The bar is moved to 25 and then given up with Esc, so the reader must stay on 24.
    keys({key_char('L'), K_DOWN, K_ESC});
    at_this_point(showing(24));
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_area_header(root.area_path("ALPHA")).lastRead, 24);
}

TEST_F(ReaderTest, JumpTakesNumbersWithinTheArea)
{
    add_numbered("ALPHA", 100);
    keys({K_ENTER, key_char('J')});
    at_this_point([] { EXPECT_TRUE(screen_has("Message Number:")); });
    type("100");
    keys({K_ENTER});
    at_this_point(showing(100));
    // Just outside 1 to 100 on both sides, a negative number, no number and an empty answer: in
    // each case the reader stays where it was.
    for (const char* answer : {"101", "0", "-5", "abc", ""}) {
        keys({key_char('j')});
        type(answer);
        keys({K_ENTER});
        at_this_point(showing(100));
    }
    keys({key_char('J')});
    // What is left, 12345, is still beyond the last message, so the jump is refused.
    type("1234567"); // at most five characters are taken
    keys({K_ENTER});
    at_this_point(showing(100));
    keys({key_char('J')});
    type("12x");
    // Character 8 is Backspace. Two of them take away the x and the 2, and the remaining "1" is a
    // valid number.
    keys({key_char(8), key_char(8), K_ENTER});
    at_this_point(showing(1));
    keys({key_char('Q')});
    EXPECT_EQ(run(), 0);
}

} // namespace
