/*
 * Checks the object pools, the indexed heap, the priority queue and the serialization helpers.
 * Pooled objects travel as owning handles that are moved back in, and the tests keep raw addresses
 * only to recognise a reused object. ObjectPool hands back the oldest return first, Pool the
 * newest. The heap reports positions through a move action, which is how an element learns the
 * index it needs for an update.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/object_pool.h"
#include "core/serialization.h"
#include "core/uheap.h"

using namespace Framework;

namespace {

// id tells instances apart and resets counts the Reset calls, so a test can see both reuse and
// resetting.
struct Token : IPoolableObject {
    int id = 0;
    int resets = 0;
    Token() = default;
    explicit Token(int i) : id(i) {}
    void Reset() override { ++resets; }
};

struct Plain {
    int value = 0;
};

}  // namespace

TEST(ObjectPoolTest, CapacityKeepsOldestReturnsFirstInFirstOut) {
    auto& pool = ObjectPool<Token>::Instance();
    // The instance is shared by all users of the type, so leftovers are cleared before counting.
    pool.ClearObjects();
    pool.SetCapacity(2);

    auto a = pool.GetObject(1);
    auto b = pool.GetObject(2);
    auto c = pool.GetObject(3);
    // Taken before the moves below, which leave the handles empty.
    Token* pa = a.get();
    Token* pb = b.get();
    Token* pc = c.get();
    pool.DisposeObject(std::move(a));
    pool.DisposeObject(std::move(b));
    pool.DisposeObject(std::move(c));  // pool full: dropped, but still reset
    EXPECT_EQ(pool.GetObjectCount(), 2);
    EXPECT_EQ(a, nullptr);  // the caller's handle is gone, so it cannot be returned twice

    auto first = pool.GetObject();
    auto second = pool.GetObject();
    // First in, first out: a was returned before b.
    EXPECT_EQ(first.get(), pa);
    EXPECT_EQ(second.get(), pb);
    EXPECT_NE(first.get(), pc);
    EXPECT_EQ(first->resets, 1);
    EXPECT_EQ(first->id, 1);  // reused objects keep their state; Reset is theirs to define
    EXPECT_EQ(pool.GetObjectCount(), 0);

    pool.DisposeObject(nullptr);  // nothing
    EXPECT_EQ(pool.GetObjectCount(), 0);

    // The capacity belongs to the type, not to one user.
    EXPECT_EQ(ObjectPool<Token>::Instance().GetCapacity(), 2);
    // Puts the shared capacity back for whichever test uses this pool next.
    pool.SetCapacity(ObjectPool<Token>::DEFAULT_CAPACITY);
    pool.ClearObjects();
}

TEST(ObjectPoolTest, PoolExUsesResetActionAndListPoolClears) {
    auto& pool = ObjectPoolEx<Plain>::Instance();
    pool.SetResetAction([](Plain& p) { p.value = -1; });
    auto p = pool.GetObject();
    p->value = 5;
    pool.DisposeObject(std::move(p));
    // The value was 5 when returned; the reset action turned it into -1 before it came out again.
    EXPECT_EQ(pool.GetObject()->value, -1);

    auto& lists = ListPool<int>::Instance();
    auto list = lists.Get();
    list->assign({1, 2, 3});
    // Shows that the same vector comes back emptied, not a new one.
    std::vector<int>* raw = list.get();
    lists.Dispose(std::move(list));
    auto again = lists.Get();
    EXPECT_EQ(again.get(), raw);
    EXPECT_TRUE(again->empty());
}

TEST(PoolTest, LastInFirstOutWithActionsAndCounts) {
    int gets = 0;
    Pool<Plain> pool([&](Plain&) { ++gets; }, [](Plain& p) { p.value = 0; });
    auto a = pool.Get();
    auto b = pool.Get();
    a->value = 9;
    Plain* pa = a.get();
    EXPECT_EQ(pool.count, 2);
    pool.Recycle(std::move(b));
    // Returned last, so it is on top and comes out next.
    pool.Recycle(std::move(a));
    EXPECT_EQ(pool.inactiveCount(), 2);
    EXPECT_EQ(pool.activeCount(), 0);
    auto top = pool.Get();
    EXPECT_EQ(top.get(), pa);
    EXPECT_EQ(top->value, 0);
    // Two new objects and one reused: the get action runs in each case.
    EXPECT_EQ(gets, 3);
    // count is the number of objects created, so reuse does not raise it.
    EXPECT_EQ(pool.count, 2);
    pool.Clear();
    // Clear zeroes the count even though top is still held here.
    EXPECT_EQ(pool.count, 0);
    EXPECT_EQ(pool.inactiveCount(), 0);

    auto list = Collections::ListPool<int>::Get();
    list->push_back(1);
    Collections::ListPool<int>::Recycle(std::move(list));
    EXPECT_TRUE(Collections::ListPool<int>::Get()->empty());
}

namespace {
struct Node {
    int f = 0;
    int index = -1;
};
}  // namespace

// After any sequence of push, pop and update every node's stored index is its position and the top has
// the smallest f. The move action also mirrors every write, so the mirror is the heap's array.
TEST(UHeapTest, IndexInvariantHoldsThroughRandomOperations) {
    // Owns each node until the test ends, popped ones included, so the raw pointers in the heap,
    // the mirror and inHeap stay valid as the vector grows.
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<Node*> mirror;
    UHeap<Node*> heap([](Node* const& a, Node* const& b) { return a->f < b->f; },
                      [&](Node* const& n, int index) {
                          n->index = index;
                          // A push can report an index one past the mirror's end.
                          if (static_cast<int>(mirror.size()) <= index) mirror.resize(index + 1);
                          mirror[index] = n;
                      });
    std::vector<Node*> inHeap;
    // The fixed seed repeats the same 400 steps on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(7);
    for (int step = 0; step < 400; ++step) {
        int op = static_cast<int>(rng() % 3);
        if (op == 0 || inHeap.empty()) {
            nodes.push_back(std::make_unique<Node>());
            nodes.back()->f = static_cast<int>(rng() % 100);
            heap.push(nodes.back().get());
            inHeap.push_back(nodes.back().get());
        } else if (op == 1) {
            Node* top = heap.top();
            heap.pop();
            inHeap.erase(std::find(inHeap.begin(), inHeap.end(), top));
        } else {
            Node* n = inHeap[rng() % inHeap.size()];
            // The key changes while the node is in the heap, so the order may be broken until
            // update is given the node's stored index.
            n->f = static_cast<int>(rng() % 100);
            heap.update(n->index);
        }
        // Cuts off the stale entry a pop leaves at the old last position.
        mirror.resize(heap.size());
        ASSERT_EQ(heap.size(), static_cast<int>(inHeap.size()));
        // Above any f, which stays within 0 to 99.
        int minF = 1 << 30;
        for (Node* n : inHeap) {
            minF = std::min(minF, n->f);
            ASSERT_GE(n->index, 0);
            ASSERT_LT(n->index, heap.size());
            ASSERT_EQ(mirror[n->index], n) << "step " << step;
        }
        // The parent of i is (i - 1) / 2, so 3 and 4 are both checked against 1. Equal keys are
        // allowed.
        for (int i = 1; i < heap.size(); ++i) ASSERT_GE(mirror[i]->f, mirror[(i - 1) / 2]->f) << "step " << step;
        if (!inHeap.empty()) {
            ASSERT_EQ(heap.top()->f, minF);
        }
    }
}

TEST(UHeapTest, PopOfLastElementReportsIndexZeroAndEmptyTopIsNull) {
    std::vector<std::pair<int, int>> moves;
    UHeap<int*> heap(nullptr, [&](int* const& v, int i) { moves.emplace_back(*v, i); });
    int x = 42;
    heap.push(&x);
    // Drops the report from the push so that only the pop's is counted.
    moves.clear();
    heap.pop();
    EXPECT_TRUE(heap.empty());
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(42, 0));
    EXPECT_EQ(heap.top(), nullptr);
    heap.pop();  // nothing on an empty heap
    EXPECT_FALSE(heap.contains(&x));

    // A value type: the element reported before its removal still holds its value.
    std::vector<std::pair<std::string, int>> valueMoves;
    UHeap<std::string> strings(nullptr, [&](const std::string& v, int i) { valueMoves.emplace_back(v, i); });
    strings.push("only");
    valueMoves.clear();
    strings.pop();
    EXPECT_TRUE(strings.empty());
    EXPECT_EQ(valueMoves, (std::vector<std::pair<std::string, int>>{{"only", 0}}));
}

TEST(PriorityQueueTest, DequeuesInOrderAndReportsItself) {
    PriorityQueue<int> q;
    // The repeated 1 checks that equal values are both kept.
    for (int v : {5, 3, 8, 1, 9, 1, 4}) q.Enqueue(v);
    EXPECT_TRUE(q.IsConsistent());
    EXPECT_EQ(q.Peek(), 1);
    EXPECT_TRUE(q.Contains(8));
    std::vector<int> out;
    while (q.Count() > 0) {
        out.push_back(q.Dequeue());
        EXPECT_TRUE(q.IsConsistent());
    }
    EXPECT_EQ(out, (std::vector<int>{1, 1, 3, 4, 5, 8, 9}));
    EXPECT_THROW(q.Dequeue(), std::out_of_range);
    q.Enqueue(2);
    q.Enqueue(1);
    // The 1 went in last but moved to the front, ahead of the 2.
    EXPECT_EQ(q.ToString(), "1 2 count = 2");
}

TEST(SerializationTest, BitArrayHighestBitFirstAndDictionaryRoundTrip) {
    // Element 0 is written last, so {true, false, false} becomes "001".
    SerializationBitArray bits({true, false, false});
    bits.OnBeforeSerialize();
    EXPECT_EQ(bits.flags, "001");
    SerializationBitArray loaded;
    loaded.flags = "0110";
    loaded.OnAfterDeserialize();
    EXPECT_EQ(loaded.ToBitArray(), (std::vector<bool>{false, true, true, false}));

    Serialization<std::string, int> dict({{"a", 1}, {"b", 2}});
    dict.OnBeforeSerialize();
    Serialization<std::string, int> back;
    // Copying the two lists stands for saving and loading; the dictionary is rebuilt from them by
    // position.
    back.keys = dict.keys;
    back.values = dict.values;
    back.values.push_back(99);  // the longer list is cut to the shorter
    back.OnAfterDeserialize();
    EXPECT_EQ(back.ToDictionary(), dict.ToDictionary());

    // A repeated key is refused, not overwritten by the later value.
    back.keys = {"x", "x"};
    back.values = {1, 2};
    EXPECT_THROW(back.OnAfterDeserialize(), std::invalid_argument);
}
