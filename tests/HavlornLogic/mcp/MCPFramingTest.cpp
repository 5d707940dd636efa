#include "HavlornLogic/mcp/MCPFraming.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using Item = MCPFraming::Item;
using Kind = Item::Kind;
using F = MCPFraming::Framing;

Item msg(std::string body, F framing) { return Item{Kind::message, framing, std::move(body)}; }
std::vector<Item> only(Kind kind, F framing) { return {Item{kind, framing, {}}}; }

std::vector<Item> feed(MCPFraming& reader, std::string_view bytes) {
    reader.append(bytes);
    return reader.drain();
}

std::string framed(std::string_view body, std::string_view lengthLine = "Content-Length: ") {
    return std::string(lengthLine) + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

TEST(MCPFraming, NewlineMessagesKeepTheirFraming) {
    MCPFraming r;
    EXPECT_EQ(feed(r, "{\"a\":1}\n{\"b\":2}\r\n"),
              (std::vector<Item>{msg("{\"a\":1}", F::newline), msg("{\"b\":2}\r", F::newline)}));
    EXPECT_EQ(r.buffered(), 0u);

    EXPECT_TRUE(feed(r, "{\"c\":").empty());
    EXPECT_EQ(feed(r, "3}\n"), std::vector<Item>{msg("{\"c\":3}", F::newline)});
    // An array line is a message too; the server answers it -32700.
    EXPECT_EQ(feed(r, "[1]\n"), std::vector<Item>{msg("[1]", F::newline)});
}

TEST(MCPFraming, HeaderLengthsInTheirVariousSpellings) {
    for (const char* line : {"Content-Length: ", "content-length: ", "CONTENT-LENGTH:", "Content-Length:    ",
                             "Content-Length:\t", "Content-Length: +"}) {
        MCPFraming r;
        EXPECT_EQ(feed(r, framed("{\"x\":1}", line)), std::vector<Item>{msg("{\"x\":1}", F::header)}) << line;
    }
    MCPFraming r;
    // Other headers may come before or after the length; a bare line feed
    // ends lines too; a second length line is ignored.
    EXPECT_EQ(feed(r, "Content-Length: 2\r\nContent-Type: x\r\n\r\n{}"),
              std::vector<Item>{msg("{}", F::header)});
    EXPECT_EQ(feed(r, "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\n"
                      "Content-Length: 9\r\n\r\n{}"),
              std::vector<Item>{msg("{}", F::header)});
    EXPECT_EQ(feed(r, "Content-Length: 2 \n\n{}"), std::vector<Item>{msg("{}", F::header)});
    EXPECT_EQ(feed(r, "Content-Length: 0\r\n\r\n"), std::vector<Item>{msg("", F::header)});
    // A block split anywhere, even inside its first header name.
    const std::string whole = "Content-Type: x\r\n" + framed("{\"y\":2}");
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        MCPFraming split;
        auto items = feed(split, whole.substr(0, cut));
        for (auto& item : feed(split, whole.substr(cut)))
            items.push_back(std::move(item));
        EXPECT_EQ(items, std::vector<Item>{msg("{\"y\":2}", F::header)}) << cut;
    }
}

// A complete block without a usable length is dropped without an answer,
// and what follows it is read as usual.
TEST(MCPFraming, ABlockWithoutAUsableLengthIsDroppedSilently) {
    const std::string next = framed("{\"after\":1}");
    for (const std::string block :
         {"Content-Type: x\r\n\r\n", "Content-Length: abc\r\n\r\n", "Content-Length: -4\r\n\r\n",
          "Content-Length: 12a\r\n\r\n", "Content-Length:\r\n\r\n", "Content-Lengthy: 3\r\n\r\n",
          "Content-Length: 99999999999999999999999\r\n\r\n", "Content-Length: 9223372036854775808\r\n\r\n",
          "Content-Length: - 1\r\nContent-Type: x\r\n\r\n"}) {
        MCPFraming r;
        EXPECT_EQ(feed(r, block + next + "{\"line\":2}\n"),
                  (std::vector<Item>{msg("{\"after\":1}", F::header), msg("{\"line\":2}", F::newline)}))
            << block;
        EXPECT_EQ(r.buffered(), 0u) << block;
    }
}

// A header line that is not followed by the rest of its block never holds
// the stream: the block is answered as unreadable when a line that is no
// header breaks it, and that line is read afresh.
TEST(MCPFraming, LinesThatOnlyLookLikeHeadersNeverHoldTheStream) {
    const std::string next = "{\"after\":1}\n";
    const std::pair<std::string, F> cases[] = {
        {"a: b\n", F::newline},
        {"a: b\r\n", F::newline},
        {"Host: example\r\n", F::newline},
        {"Content-Type: application/json\r\n", F::newline},
        {"Content-Lengthy: 3\r\n", F::newline},
        // Once the block has a length line, its client reads headers.
        {"Content-Length: 12\n", F::header},
        {"Content-Length: abc\r\n", F::header},
        {"Content-Length: -4\r\n", F::header},
        {"Content-Type: x\r\nContent-Length: 5\r\n", F::header},
    };
    for (const auto& [first, framing] : cases) {
        MCPFraming r;
        EXPECT_EQ(feed(r, first + next),
                  (std::vector<Item>{Item{Kind::unreadable, framing, {}}, msg("{\"after\":1}", F::newline)}))
            << first;
        EXPECT_EQ(r.buffered(), 0u) << first;
    }
    // Each stray line gets its own answer.
    MCPFraming r;
    EXPECT_EQ(feed(r, "a: b\nno header\n" + next),
              (std::vector<Item>{Item{Kind::unreadable, F::newline, {}},
                                 Item{Kind::unreadable, F::newline, {}}, msg("{\"after\":1}", F::newline)}));
}

// A long line that is no message is answered at once and dropped as it
// arrives: the reader never holds it, so rejecting it costs its length once.
TEST(MCPFraming, ALongStrayLineIsDroppedAsItArrives) {
    for (const char fill : {'a', '%'}) {
        MCPFraming r;
        const std::string chunk(64 * 1024, fill);
        std::vector<Item> items;
        for (int i = 0; i < 300; ++i) {
            for (auto& item : feed(r, chunk))
                items.push_back(std::move(item));
            EXPECT_LT(r.buffered(), 64u) << fill << " after chunk " << i;
        }
        for (auto& item : feed(r, "\n{\"n\":1}\n"))
            items.push_back(std::move(item));
        EXPECT_EQ(items,
                  (std::vector<Item>{Item{Kind::unreadable, F::newline, {}}, msg("{\"n\":1}", F::newline)}))
            << fill;
    }
}

TEST(MCPFraming, PartialBodyWaitsAndMixedFramingsComeInOrder) {
    MCPFraming r;
    const std::string body = "{\"id\":1}";
    const std::string whole = framed(body);
    EXPECT_TRUE(feed(r, whole.substr(0, whole.size() - 3)).empty());
    EXPECT_EQ(r.buffered(), body.size() - 3); // the header is read, the body waits
    EXPECT_EQ(feed(r, whole.substr(whole.size() - 3) + "{\"id\":2}\n"),
              (std::vector<Item>{msg(body, F::header), msg("{\"id\":2}", F::newline)}));
}

TEST(MCPFraming, LeadingWhiteSpaceAndByteOrderMarkAreSkipped) {
    MCPFraming r;
    EXPECT_EQ(feed(r, "\xEF\xBB\xBF\r\n\n  \t{\"a\":1}\n\n\n"),
              std::vector<Item>{msg("{\"a\":1}", F::newline)});
    EXPECT_EQ(r.buffered(), 0u);
    // A mark split across reads.
    EXPECT_TRUE(feed(r, "\xEF\xBB").empty());
    EXPECT_EQ(feed(r, "\xBF{}\n"), std::vector<Item>{msg("{}", F::newline)});
}

TEST(MCPFraming, StrayLinesAreDroppedAndReportedNeverStallTheStream) {
    MCPFraming r;
    EXPECT_EQ(feed(r, "hello there\n{\"a\":1}\n"),
              (std::vector<Item>{Item{Kind::unreadable, F::newline, {}}, msg("{\"a\":1}", F::newline)}));
    // Stray text without its line feed is reported at once and skipped up to it.
    EXPECT_EQ(feed(r, "garbage without end"), only(Kind::unreadable, F::newline));
    EXPECT_EQ(feed(r, " still garbage\n{\"b\":2}\n"), std::vector<Item>{msg("{\"b\":2}", F::newline)});
}

TEST(MCPFraming, OversizedHeaderMessageIsReportedAndSkippedAsItArrives) {
    MCPFraming r;
    const std::size_t n = MCPFraming::maxMessageBytes + 10;
    EXPECT_EQ(feed(r, "Content-Length: " + std::to_string(n) + "\r\n\r\n"), only(Kind::oversized, F::header));
    const std::string chunk(1 << 20, 'x');
    std::size_t sent = 0;
    while (sent + chunk.size() <= n) {
        EXPECT_TRUE(feed(r, chunk).empty());
        EXPECT_EQ(r.buffered(), 0u);
        sent += chunk.size();
    }
    EXPECT_EQ(feed(r, std::string(n - sent, 'x') + framed("{\"ok\":1}")),
              std::vector<Item>{msg("{\"ok\":1}", F::header)});
}

TEST(MCPFraming, OversizedLineIsReportedOnceAndTheNextLineIsRead) {
    MCPFraming r;
    const std::string chunk = "{" + std::string(4 << 20, 'a');
    std::size_t items = 0;
    for (int i = 0; i < 5; ++i) {
        for (const auto& item : feed(r, chunk)) {
            EXPECT_EQ(std::vector<Item>{item}, only(Kind::oversized, F::newline));
            ++items;
        }
        EXPECT_LE(r.buffered(), MCPFraming::maxMessageBytes + chunk.size());
    }
    EXPECT_EQ(items, 1u);
    EXPECT_EQ(feed(r, "tail\n{\"n\":1}\n"), std::vector<Item>{msg("{\"n\":1}", F::newline)});
}

// At the end of the input, a last message without its line feed is served;
// a header block or body cut short is answered as unreadable.
TEST(MCPFraming, FinishServesALastLineAndReportsWhatWasCutShort) {
    const Item unreadableLine{Kind::unreadable, F::newline, {}};
    const Item unreadableHeader{Kind::unreadable, F::header, {}};
    const std::pair<std::string, std::vector<Item>> cases[] = {
        {"{\"a\":1}\n{\"b\":2}", {msg("{\"a\":1}", F::newline), msg("{\"b\":2}", F::newline)}},
        {"{\"b\":2}\r", {msg("{\"b\":2}\r", F::newline)}},
        {"Content-Length: 10\r\n\r\n{\"a\"", {unreadableHeader}},
        {"Content-Length: 10\r\n", {unreadableHeader}},
        {"Content-Length: 1", {unreadableHeader}},
        {"Content-Type: x\r\n", {unreadableLine}},
        {"Cont", {unreadableLine}},
        {"junk", {unreadableLine}},
        {"\xEF\xBB", {}},
        {"  \r\n", {}},
        {"", {}},
    };
    for (const auto& [input, expected] : cases) {
        MCPFraming r;
        r.append(input);
        EXPECT_EQ(r.finish(), expected) << input;
        EXPECT_EQ(r.buffered(), 0u) << input;
        EXPECT_EQ(feed(r, "{}\n"), std::vector<Item>{msg("{}", F::newline)}) << input;
    }
}

TEST(MCPFraming, EncodeInEachFraming) {
    EXPECT_EQ(MCPFraming::encode("{}", F::header), "Content-Length: 2\r\n\r\n{}");
    EXPECT_EQ(MCPFraming::encode("\"\xC3\xA9\"", F::header), "Content-Length: 4\r\n\r\n\"\xC3\xA9\"");
    EXPECT_EQ(MCPFraming::encode("{}", F::newline), "{}\n");
}

} // namespace
} // namespace havlorn
