// Readers on several threads at once: reading a sorted list or a balance changes nothing a
// reader on another thread may be looking at (each once settled a cache of its own on the
// first read after a change). Meant to run under ThreadSanitizer as well.
#include "LaBil.h"
#include "SortList.h"

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Number {
    int v;
};

// Runs read on `readers` threads started together; each answers whether it saw what it
// should.
template <class Read>
int FailedReaders(int readers, const Read& read)
{
    std::barrier start(readers);
    std::vector<int> failed(size_t(readers), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < readers; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            failed[size_t(t)] = read() ? 0 : 1;
        });
    for (std::thread& thread : threads)
        thread.join();
    int n = 0;
    for (int f : failed)
        n += f;
    return n;
}

TRmsCode Key(int n)
{
    TRmsCode k;
    k.Kind = 20;
    k.Code = QStringLiteral("M%1").arg(n % 97, 3, 10, QLatin1Char('0'));
    k.Number = n;
    return k;
}

}

// Items() is const and hands out the list in order; the first call after a change made it
// anew in a member every caller shares.
TEST(ReaderThreads, SortedListReadOnTwoThreadsAfterAChange)
{
    TSortListOf<Number> list;
    list.OnCompare = [](const Number* a, const Number* b) { return (a->v > b->v) - (a->v < b->v); };
    list.SetSorted(true);
    std::vector<std::unique_ptr<Number>> numbers;
    for (int round = 0; round < 12; ++round) {
        // Written with no reader about, as the estimate's lock has it.
        for (int i = 0; i < 50; ++i) {
            numbers.push_back(std::make_unique<Number>(Number{(round * 50 + i) * 7919 % 100003}));
            list.Add(numbers.back().get());
        }
        const qsizetype count = list.Count();
        const int failed = FailedReaders(3, [&] {
            const QList<Number*> items = list.Items();
            if (items.size() != count)
                return false;
            for (qsizetype i = 1; i < items.size(); ++i)
                if (items[i - 1]->v >= items[i]->v)
                    return false;
            return true;
        });
        ASSERT_EQ(failed, 0) << "round " << round;
    }
}

// GetItem and GetLastIndex are const; the first read after Add settled the items that wait apart
// into the array, which grew it under the reference another reader held.
TEST(ReaderThreads, BalanceReadOnTwoThreadsAfterAdding)
{
    TBilans balance;
    balance.Init();
    for (int round = 0; round < 12; ++round) {
        // Each round a section of new codes at the end, its items waiting apart.
        balance.OpenSection();
        const int start = balance.GetSectionStart();
        for (int i = 0; i < 200; ++i)
            balance.Add(Key(round * 200 + i), i, ' ', 33, q7::Currency::fromDouble(1 + i % 5), 1.5);
        // Read as the printouts read it, by index, a reference to the first item held all along.
        const int failed = FailedReaders(3, [&] {
            const TBilansItem& first = balance.GetItem(start);
            const int last = balance.GetLastIndex();
            if (last != start + 199)
                return false;
            for (int i = start + 1; i <= last; ++i)
                if (CompareBilansItems(balance.GetItem(i - 1), balance.GetItem(i)) >= 0)
                    return false;
            return first.Quantity == 1.5 && &first == &balance.GetItem(start);
        });
        ASSERT_EQ(failed, 0) << "round " << round;
    }
    balance.Done();
}
