// Memory of form-tree nodes: blocks come and go with the nodes in them, a freed place goes to
// the next node of its size, and nodes made and freed on several threads keep the counts whole.
#include "GrField.h"
#include "GrNode.h"
#include "NodeHeap.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace v5;

namespace {

// Under AddressSanitizer nodes are plain allocations and nothing is counted.
bool ownsBlocks()
{
    const size_t before = nodeheap::Stats().Nodes;
    auto probe = std::make_unique<TGrNode>();
    return nodeheap::Stats().Nodes == before + 1;
}

TEST(V5NodeHeap, BlocksComeAndGoWithTheirNodes)
{
    if (!ownsBlocks())
        GTEST_SKIP() << "nodes are plain allocations in this build";
    const nodeheap::TStats start = nodeheap::Stats();
    std::vector<std::unique_ptr<TGrNode>> nodes;
    for (int i = 0; i < 3000; ++i) {
        nodes.push_back(std::make_unique<TGrField>());
        nodes.push_back(std::make_unique<TGrTableRow>());
    }
    EXPECT_EQ(nodeheap::Stats().Nodes, start.Nodes + 6000);
    // 3 000 fields of more than 600 bytes fill more than seven blocks of 256 KiB.
    EXPECT_GE(nodeheap::Stats().Blocks, start.Blocks + 8);

    // A freed field's place goes to the next field, not to a row.
    TGrNode* freed = nodes[10].get();
    nodes[10].reset();
    auto row = std::make_unique<TGrTableRow>();
    EXPECT_NE(row.get(), freed);
    auto field = std::make_unique<TGrField>();
    EXPECT_EQ(field.get(), freed);
    field->Name = QStringLiteral("again");
    nodes[10] = std::move(field);
    nodes.push_back(std::move(row));
    EXPECT_EQ(static_cast<TGrField*>(nodes[10].get())->Name, QStringLiteral("again"));

    // Freed in an order other than made: every block but one per size goes back.
    for (size_t i = 0; i < 6000; i += 2)
        nodes[i].reset();
    EXPECT_EQ(nodeheap::Stats().Nodes, start.Nodes + 3001);
    nodes.clear();
    EXPECT_EQ(nodeheap::Stats().Nodes, start.Nodes);
    EXPECT_EQ(nodeheap::Stats().Blocks, start.Blocks);

    // The emptied blocks are kept and serve the next nodes, of any size.
    const size_t spare = nodeheap::Stats().Spare;
    EXPECT_GE(spare, 8u);
    for (int i = 0; i < 2000; ++i)
        nodes.push_back(std::make_unique<TGrCont>());
    EXPECT_LT(nodeheap::Stats().Spare, spare);
    nodes.clear();
    EXPECT_EQ(nodeheap::Stats().Spare, spare);
}

// No more than 256 emptied blocks (64 MiB) are kept; the rest go back to the system.
TEST(V5NodeHeap, KeptBlocksAreBounded)
{
    if (!ownsBlocks())
        GTEST_SKIP() << "nodes are plain allocations in this build";
    const nodeheap::TStats start = nodeheap::Stats();
    std::vector<std::unique_ptr<TGrNode>> nodes;
    // 110 000 fields of more than 600 bytes fill more than 256 blocks of 256 KiB.
    for (int i = 0; i < 110000; ++i)
        nodes.push_back(std::make_unique<TGrField>());
    EXPECT_GT(nodeheap::Stats().Blocks, start.Blocks + 256);
    nodes.clear();
    EXPECT_EQ(nodeheap::Stats().Blocks, start.Blocks);
    EXPECT_EQ(nodeheap::Stats().Spare, 256u);
}

// Nodes are made on several threads at once and freed on threads other than their makers'.
TEST(V5NodeHeap, NodesMadeAndFreedOnSeveralThreads)
{
    const size_t start = nodeheap::Stats().Nodes;
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::vector<std::vector<std::unique_ptr<TGrNode>>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&list = made[size_t(t)]] {
            for (int i = 0; i < kRounds; ++i) {
                if (i % 2)
                    list.push_back(std::make_unique<TGrField>());
                else
                    list.push_back(std::make_unique<TGrCont>());
                if (i % 3 == 0)
                    list.erase(list.begin() + std::ptrdiff_t(list.size() / 2));
            }
        });
    for (std::thread& t : threads)
        t.join();
    threads.clear();
    size_t alive = 0;
    for (const auto& list : made)
        alive += list.size();
    EXPECT_EQ(alive, size_t(kThreads) * (kRounds - kRounds / 3));
    if (ownsBlocks()) {
        EXPECT_EQ(nodeheap::Stats().Nodes, start + alive);
    }
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&list = made[size_t((t + 1) % kThreads)]] { list.clear(); });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(nodeheap::Stats().Nodes, start);
}

}
