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

std::vector<std::size_t> repeated(std::size_t count, std::size_t size) {
    return std::vector<std::size_t>(count, size);
}

// Every piece comes back once, in the order added, deflated, with its number
// and dictionary: small ones batched, large ones handed over at once.
// A batch comes back when kBatchesAhead more were handed over, whatever the
// threads' timing, so where each stream lands in the file is always the same.
TEST(DeflateAhead, EveryPieceComesBackOnceInOrderAtFixedPoints) {
    const std::size_t batch = DeflateAhead::kBatchBytes;
    const Sizes cases[] = {
        {"one small", {100}},
        {"small ones, many batches", repeated(400, 1500)},
        {"a batch exactly", {batch / 2, batch / 2}},
        {"large among small", {10, batch * 3, 10, 20, batch, 1, batch, batch, batch, batch, 5}},
        {"just under alone", repeated(40, DeflateAhead::kAloneBytes - 1)},
        {"alone ones",
         {DeflateAhead::kAloneBytes, 1, DeflateAhead::kAloneBytes, DeflateAhead::kAloneBytes,
          DeflateAhead::kAloneBytes, DeflateAhead::kAloneBytes, 2}},
        {"large ones", repeated(12, 1 << 20)},
        {"empty data", {0, 0, 5}},
    };
    for (const Sizes& c : cases) {
        SCOPED_TRACE(c.what);
        DeflateAhead ahead;
        std::vector<DeflateAhead::Piece> back;
        auto take = [&back](std::vector<DeflateAhead::Piece> pieces) {
            for (auto& piece : pieces) {
                back.push_back(std::move(piece));
            }
        };
        // Which pieces each add must give back: the batches, as the sizes cut them.
        std::vector<std::size_t> batchEnds;  // how many pieces up to the end of each batch
        std::size_t bytes = 0;
        int number = 1;
        for (const std::size_t size : c.sizes) {
            std::size_t expected = back.size();
            bytes += size;
            if (bytes >= batch || size >= DeflateAhead::kAloneBytes) {
                bytes = 0;
                batchEnds.push_back(static_cast<std::size_t>(number));
                if (batchEnds.size() > DeflateAhead::kBatchesAhead) {
                    expected = batchEnds[batchEnds.size() - 1 - DeflateAhead::kBatchesAhead];
                }
            }
            take(ahead.add(DeflateAhead::Piece{number, "/N " + std::to_string(number), plain(number, size)}));
            ASSERT_EQ(back.size(), expected) << "after piece " << number;
            ++number;
        }
        take(ahead.finish());
        ASSERT_EQ(back.size(), c.sizes.size());
        for (std::size_t i = 0; i < back.size(); ++i) {
            const int expected = static_cast<int>(i) + 1;
            EXPECT_EQ(back[i].number, expected);
            EXPECT_EQ(back[i].dict, "/N " + std::to_string(expected));
            EXPECT_EQ(inflated(back[i].data), plain(expected, c.sizes[i])) << "piece " << expected;
        }
        EXPECT_TRUE(ahead.finish().empty());
    }
}

// A merge that fails leaves pieces handed over and never finished: letting
// go of them must neither wait for them nor hang.
TEST(DeflateAhead, GoesWithPiecesStillWaiting) {
    for (const std::size_t size : {std::size_t{10}, DeflateAhead::kBatchBytes, std::size_t{1} << 20}) {
        DeflateAhead ahead;
        for (int number = 1; number <= 8; ++number) {
            ahead.add(DeflateAhead::Piece{number, "", plain(number, size)});
        }
    }
}

}  // namespace
}  // namespace folimo
