/*
 * Tests the line-based handover exchange. encodeHandover turns a working folder and an argument
 * list into bytes, and HandoverParser takes those bytes in pieces of any size, moving from State
 * Reading to Complete or Broken. The parser collects the folder and the arguments, drops items
 * over kMaxItemLength or past kMaxArguments, and keeps notes about skipped input for takeNotes.
 * The wire text used below shows CWD, ARG and END lines, each ending in a newline.
 */
#include "instance/handover_protocol.h"

#include <gtest/gtest.h>

namespace {

using helmbay::instance::encodeHandover;
using helmbay::instance::HandoverParser;
using helmbay::instance::kMaxArguments;
using helmbay::instance::kMaxItemLength;
using State = HandoverParser::State;

TEST(Handover, RoundTripsAwkwardTextEvenByteByByte) {
    // Spaces, non-ASCII letters and a line break in the folder, plus an empty argument, must all
    // survive, so the encoder must keep line breaks inside items from ending a line.
    const QString cwd = QStringLiteral("/home/op/dir with spaces/ünï\ncode");
    const QStringList args = {QStringLiteral("tavrune-cockpit://auth?token=a b&state=c%20d"),
                              QStringLiteral("line\nbreak"), QString()};
    const QByteArray wire = encodeHandover(cwd, args);
    HandoverParser parser;
    // Feeding one byte at a time shows the parser keeps unfinished lines between feeds.
    for (char byte : wire) {
        parser.feed(QByteArray(1, byte));
    }
    EXPECT_EQ(parser.state(), State::Complete);
    EXPECT_EQ(parser.cwd(), cwd);
    EXPECT_EQ(parser.arguments(), args);
    EXPECT_TRUE(parser.takeNotes().isEmpty());
}

TEST(Handover, OverlongItemsAreDroppedOnBothSides) {
    const QString longArg(kMaxItemLength + 1, QLatin1Char('x'));
    // The encoder leaves out an argument one character over the cap, so only "kept" arrives.
    const QByteArray wire = encodeHandover(QStringLiteral("/"), {longArg, QStringLiteral("kept")});
    HandoverParser parser;
    EXPECT_EQ(parser.feed(wire), State::Complete);
    EXPECT_EQ(parser.arguments(), QStringList{QStringLiteral("kept")});

    // A sender that ignores the cap: the receiver drops the item and notes it.
    HandoverParser strict;
    // This text is written by hand, so it skips the encoder's cap; it also has no CWD line and
    // still completes.
    strict.feed("ARG " + QByteArray(kMaxItemLength + 1, 'y') + "\nEND\n");
    EXPECT_EQ(strict.state(), State::Complete);
    EXPECT_TRUE(strict.arguments().isEmpty());
    EXPECT_EQ(strict.takeNotes().size(), 1);
}

TEST(Handover, UnknownCommandsAreNotedAndSkipped) {
    HandoverParser parser;
    // Both unknown lines give one note each, in order, while CWD still takes effect.
    EXPECT_EQ(parser.feed("HELLO there\nCWD /tmp\nRAISE\nEND\n"), State::Complete);
    EXPECT_EQ(parser.cwd(), QStringLiteral("/tmp"));
    const QStringList notes = parser.takeNotes();
    ASSERT_EQ(notes.size(), 2);
    EXPECT_TRUE(notes[0].contains(QStringLiteral("HELLO")));
    EXPECT_TRUE(notes[1].contains(QStringLiteral("RAISE")));
}

TEST(Handover, ALineWithoutEndBreaksTheConnection) {
    HandoverParser parser;
    // A line one byte over kMaxLineLength breaks the parser before any newline arrives, and Broken
    // stays even after a valid END.
    EXPECT_EQ(parser.feed(QByteArray(helmbay::instance::kMaxLineLength + 1, 'z')), State::Broken);
    EXPECT_EQ(parser.feed("END\n"), State::Broken);
}

TEST(Handover, ArgumentCountIsCapped) {
    QByteArray wire = "CWD /\n";
    // Five more ARG lines than the cap: only the first kMaxArguments are kept.
    for (int i = 0; i < kMaxArguments + 5; ++i) {
        wire += "ARG a\n";
    }
    wire += "END\n";
    HandoverParser parser;
    parser.feed(wire);
    EXPECT_EQ(parser.arguments().size(), kMaxArguments);
}

TEST(Handover, NothingCountsBeforeEnd) {
    HandoverParser parser;
    EXPECT_EQ(parser.feed("CWD /tmp\nARG x\n"), State::Reading);
    EXPECT_EQ(parser.feed("EN"), State::Reading);
    // END split over two feeds still completes, and it may end with CRLF.
    EXPECT_EQ(parser.feed("D\r\n"), State::Complete);
}

}  // namespace
