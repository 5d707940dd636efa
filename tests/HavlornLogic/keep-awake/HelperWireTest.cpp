/*
 * Pins the wire format between Havlorn and its helper: a four-byte big-endian length followed by a
 * JSON object. encode() builds frames, FrameReader cuts them out of a byte stream, and the decode
 * functions turn them into typed messages.
 */
#include "HavlornLogic/keep-awake/HelperWire.h"

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::HelperWire;

TEST(HelperWire, RoundTripsAcrossSplitReads) {
    const std::string bytes = encode(Request{SetSleepDisabled{true, 14400}}) + encode(Request{Heartbeat{}}) +
                              encode(Reply{StatusReply{true, 12.5, 1}});
    FrameReader reader;
    std::vector<Json> frames;
    // next() has to stay empty until a frame is complete, without counting that as a failure.
    for (char c : bytes) { // one byte at a time, as a slow peer would send
        reader.append(std::string_view(&c, 1));
        while (auto f = reader.next())
            frames.push_back(*f);
    }
    ASSERT_EQ(frames.size(), 3u);
    auto first = decodeRequest(frames[0]);
    ASSERT_TRUE(first && std::holds_alternative<SetSleepDisabled>(*first));
    EXPECT_TRUE(std::get<SetSleepDisabled>(*first).disable);
    EXPECT_EQ(std::get<SetSleepDisabled>(*first).maxDuration, 14400);
    EXPECT_TRUE(decodeRequest(frames[1]) && std::holds_alternative<Heartbeat>(*decodeRequest(frames[1])));
    auto status = decodeReply(frames[2]);
    ASSERT_TRUE(status && std::holds_alternative<StatusReply>(*status));
    EXPECT_EQ(std::get<StatusReply>(*status).secondsLeft, 12.5);
    EXPECT_FALSE(reader.failed());
}

TEST(HelperWire, ProtocolErrors) {
    const auto failsWith = [](std::string bytes) {
        FrameReader reader;
        reader.append(bytes);
        // next() comes first, because reading the frame is what brings the error to light.
        return !reader.next() && reader.failed();
    };
    // The explicit length is needed: a string built from a plain literal would end at the first
    // zero byte.
    EXPECT_TRUE(failsWith(std::string("\0\0\0\0", 4)));
    // 0x10 * 256 + 1 = 4097, refused from the header alone, before a body arrives.
    EXPECT_TRUE(failsWith(std::string("\0\0\x10\x01", 4))); // 4097 bytes announced
    EXPECT_TRUE(failsWith(std::string("\0\0\0\x03", 4) + "{x}"));
    EXPECT_TRUE(failsWith(std::string("\0\0\0\x02", 4) + "[]"));
    EXPECT_THROW(frame(Json(std::string(5000, 'a'))), HavlornError);

    // Well-formed JSON with an unknown op or a wrong field type gives an empty result, not an
    // exception.
    EXPECT_FALSE(decodeRequest(*json::parse(R"({"op":"reboot"})")));
    EXPECT_FALSE(decodeRequest(*json::parse(R"({"op":"setSleepDisabled","disable":"yes"})")));
    EXPECT_FALSE(decodeReply(*json::parse(R"({"op":"heartbeat"})")));
}
