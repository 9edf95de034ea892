// The document's Lock lets a reader thread walk the tree, the rows and the cache while the
// GUI thread edits them (what the calculation thread does on every pass). Meant to run under
// ThreadSanitizer as well.
#include "test_document_fakes.h"

#include <QMutexLocker>

#include <atomic>
#include <thread>

using namespace h7test;

namespace {

class LockTest : public EstimateTest {};

// One pass of a reader holding Lock: every node in the flat list is whole, its ancestors
// lead to the root, its rows are linked to live cached inputs.
int ReadPass(TQ7Data& data)
{
    QMutexLocker locker(&data.Lock);
    int problems = 0;
    for (TQ7Node* node : std::as_const(data.Nodes->List)) {
        int depth = 0;
        for (TQ7Node* p = node; p; p = p->Parent) {
            if (++depth > 64) {
                ++problems;
                break;
            }
            (void)ResultsLabourHours(p->Results);
        }
        if (auto* pos = dynamic_cast<TQ7DatNode*>(node)) {
            for (const TQ7NakEx* row : std::as_const(pos->Naks->List)) {
                if (row->RmsNode && !row->RmsNode->Users->List.contains(const_cast<TQ7NakEx*>(row)))
                    ++problems;
            }
        }
    }
    return problems;
}

TEST_F(LockTest, AReaderHoldingLockAlwaysSeesAWholeTree)
{
    TQ7TopNode* root = MakeRoot();
    TQ7TopNode* a = AddChapter(root, QStringLiteral("A"));
    TQ7TopNode* b = AddChapter(root, QStringLiteral("B"));

    std::atomic<bool> done{false};
    std::atomic<int> problems{0};
    std::atomic<int> passes{0};
    std::atomic<int> rounds{0};
    std::thread reader([&] {
        while (!done.load()) {
            const int round = rounds.load();
            problems += ReadPass(*data);
            ++passes;
            // A pass per round of edits: the mutex is not fair, and a reader that takes it
            // again at once keeps the editor waiting (for half a minute under a sanitizer).
            while (!done.load() && rounds.load() == round)
                std::this_thread::yield();
        }
        problems += ReadPass(*data);
    });

    // Edit only once the reader runs, so the two really overlap.
    while (passes.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        TQ7DatNode* p = AddPosition(i % 2 ? a : b, QStringLiteral("p%1").arg(i));
        TQ7NakEx* row = AddRow(p, 20, QStringLiteral("1234567-1"), 1.0 + i % 3);
        row->SetCountedQuantity(i);
        row->SetActive(i % 3 != 0);
        if (i % 5 == 0)
            p->MoveTo(i % 2 ? b : a, MoveAppend);
        if (i % 7 == 0 && i > 0)
            p->MoveTo(a->GetFirstChild() ? a->GetFirstChild() : b, a->GetFirstChild() ? MoveBefore : MoveAppend);
        if (i % 4 == 0) {
            p->Detach();
            delete p;
        }
        ++rounds;
    }
    done = true;
    reader.join();
    EXPECT_EQ(problems.load(), 0);
    EXPECT_GT(passes.load(), 0);
    // What is left adds up in the cache.
    TRmsCode key;
    ParseNakCodeOfKind(20, QStringLiteral("1234567-1"), key);
    double expected = 0;
    for (TQ7Node* n : data->Nodes->List) {
        if (auto* pos = dynamic_cast<TQ7DatNode*>(n)) {
            for (const TQ7NakEx* r : std::as_const(pos->Naks->List))
                expected += r->GetActive() ? r->CountedQuantity : 0.0;
        }
    }
    double cached = 0;
    for (qsizetype i = 0; i < data->RmsCache->M()->Count(); ++i)
        cached += data->RmsCache->M()->GetItem(i)->RmsQnt;
    EXPECT_DOUBLE_EQ(cached, expected);
}

}
