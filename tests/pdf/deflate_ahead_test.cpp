#include "pdf/write/deflate_ahead.h"

#include <gtest/gtest.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include <cstddef>
#include <string>
#include <vector>

namespace folimo {
namespace {

using pdf::DeflateAhead;

std::string inflated(const std::string& data) {
    std::string out;
    Pl_String sink("inflated", nullptr, out);
    Pl_Flate flate("inflate", &sink, Pl_Flate::a_inflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    flate.finish();
    return out;
}

// Text that compresses, different for every piece.
std::string plain(int number, std::size_t size) {
    std::string text;
    unsigned state = static_cast<unsigned>(number) * 2654435761u + 1;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += "<</K " + std::to_string(state % 1000) + ">>\n";
    }
    text.resize(size);
    return text;
}

struct Sizes {
    const char* what;
    std::vector<std::size_t> sizes;
};

// Every piece comes back once, in the order added, deflated, with its number
// and dictionary: small ones batched, large ones alone, more at once than
// the writer may leave waiting, taken along the way or at the end.
TEST(DeflateAhead, EveryPieceComesBackOnceInOrder) {
    const std::size_t batch = DeflateAhead::kBatchBytes;
    const std::size_t most = DeflateAhead::kMostWaitingBytes;
    const Sizes cases[] = {
        {"one small", {100}},
        {"small ones, many batches", std::vector<std::size_t>(200, 1500)},
        {"a batch exactly", {batch / 2, batch / 2}},
        {"large among small", {10, batch * 3, 10, 20, batch, 1}},
        {"more than may wait", {most, most, most / 2, 7, most + 1}},
        {"empty data", {0, 0, 5}},
    };
    for (const bool takeAlong : {false, true}) {
        for (const Sizes& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (takeAlong ? ", taken along the way" : ", taken at the end"));
            DeflateAhead ahead;
            std::vector<DeflateAhead::Piece> back;
            auto take = [&back](std::vector<DeflateAhead::Piece> pieces) {
                for (auto& piece : pieces) {
                    back.push_back(std::move(piece));
                }
            };
            int number = 1;
            for (const std::size_t size : c.sizes) {
                ahead.add(DeflateAhead::Piece{number, "/N " + std::to_string(number), plain(number, size)});
                ++number;
                if (takeAlong) {
                    take(ahead.takeDone());
                }
            }
            take(ahead.finish());
            ASSERT_EQ(back.size(), c.sizes.size());
            for (std::size_t i = 0; i < back.size(); ++i) {
                const int expected = static_cast<int>(i) + 1;
                EXPECT_EQ(back[i].number, expected);
                EXPECT_EQ(back[i].dict, "/N " + std::to_string(expected));
                EXPECT_EQ(inflated(back[i].data), plain(expected, c.sizes[i])) << "piece " << expected;
            }
            EXPECT_TRUE(ahead.takeDone().empty());
            EXPECT_TRUE(ahead.finish().empty());
        }
    }
}

// A merge that fails leaves pieces handed over and never finished: letting
// go of them must neither wait for them nor hang.
TEST(DeflateAhead, GoesWithPiecesStillWaiting) {
    for (const std::size_t size :
         {std::size_t{10}, DeflateAhead::kBatchBytes, DeflateAhead::kMostWaitingBytes}) {
        DeflateAhead ahead;
        for (int number = 1; number <= 8; ++number) {
            ahead.add(DeflateAhead::Piece{number, "", plain(number, size)});
        }
    }
}

}  // namespace
}  // namespace folimo
