#pragma once
// Binary heaps. UHeap<T> orders by a predicate and reports every position change through a move action
// (the grid path search keeps each node's heap index that way). PriorityQueue<T> is a plain min-heap
// over operator<. Main thread only.

#include <cstddef>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Framework {

template <class T>
class UHeap {
public:
    // pred(a, b): true when a must stand above b. move(element, index): element was written to index.
    using Predicate = std::function<bool(const T&, const T&)>;
    using MoveAction = std::function<void(const T&, int)>;

    explicit UHeap(Predicate pred = nullptr, MoveAction move = nullptr)
        : m_pred(pred ? std::move(pred) : Predicate([](const T&, const T&) { return true; })),
          m_move(move ? std::move(move) : MoveAction([](const T&, int) {})) {}

    void push(T value) {
        m_arr.push_back(std::move(value));
        int index = static_cast<int>(m_arr.size()) - 1;
        m_move(m_arr[index], index);
        rise(index);
    }

    // The top element, or a value-initialised T (null for pointers) when empty.
    T top() const { return m_arr.empty() ? T{} : m_arr.front(); }

    // The removed top is not reported through the move action. The last element moves to the top and
    // is reported there, even when it is the top itself (a heap of one); it is never moved onto itself,
    // which would leave a value type empty before the move action sees it.
    void pop() {
        if (m_arr.empty()) return;
        if (m_arr.size() > 1) m_arr.front() = std::move(m_arr.back());
        m_move(m_arr.front(), 0);
        m_arr.pop_back();
        sink(0);
    }

    // After the key of the element at index changed.
    void update(int index) {
        rise(index);
        sink(index);
    }

    bool empty() const { return m_arr.empty(); }
    int size() const { return static_cast<int>(m_arr.size()); }
    bool contains(const T& value) const {
        for (const T& v : m_arr)
            if (v == value) return true;
        return false;
    }
    void clear() { m_arr.clear(); }

private:
    // Positions below are 1-based: position i lives at index i - 1, its parent at i / 2.
    const T& at(int pos) const { return m_arr[pos - 1]; }

    void swap(int x, int y) {
        std::swap(m_arr[x], m_arr[y]);
        m_move(m_arr[y], y);
        m_move(m_arr[x], x);
    }

    // Walks all the way to the root, swapping wherever the predicate prefers the child.
    void rise(int index) {
        int i = index + 1;
        while (i > 1) {
            int q = i / 2;
            if (m_pred(at(i), at(q))) swap(i - 1, q - 1);
            i = q;
        }
    }

    void sink(int index) {
        int n = size();
        int i = index + 1;
        int c = 2 * i;
        while (c <= n) {
            if (c + 1 <= n) {
                if (m_pred(at(c), at(c + 1)) && m_pred(at(c), at(i))) {
                    swap(i - 1, c - 1);
                    i = c;
                } else if (m_pred(at(c + 1), at(i))) {
                    swap(i - 1, c);
                    i = c + 1;
                } else {
                    break;
                }
            } else {
                if (m_pred(at(c), at(i))) swap(i - 1, c - 1);
                i = c;
            }
            c = 2 * i;
        }
    }

    std::vector<T> m_arr;
    Predicate m_pred;
    MoveAction m_move;
};

template <class T>
class PriorityQueue {
public:
    void Enqueue(T item) {
        data.push_back(std::move(item));
        std::size_t n = data.size() - 1;
        while (n > 0) {
            std::size_t parent = (n - 1) / 2;
            if (!(data[n] < data[parent])) break;
            std::swap(data[n], data[parent]);
            n = parent;
        }
    }

    // The smallest item; throws std::out_of_range on an empty queue.
    T Dequeue() {
        if (data.empty()) throw std::out_of_range("PriorityQueue.Dequeue on an empty queue");
        T front = std::move(data.front());
        if (data.size() > 1) data.front() = std::move(data.back());
        data.pop_back();
        std::size_t last = data.size();
        std::size_t a = 0;
        std::size_t b = 1;
        while (b < last) {
            if (b + 1 < last && data[b + 1] < data[b]) ++b;
            if (!(data[b] < data[a])) break;  // a <= b
            std::swap(data[a], data[b]);
            a = b;
            b = 2 * b + 1;
        }
        return front;
    }

    // The smallest item, or a value-initialised T when empty.
    T Peek() const { return data.empty() ? T{} : data.front(); }
    int Count() const { return static_cast<int>(data.size()); }
    bool Contains(const T& item) const {
        for (const T& v : data)
            if (v == item) return true;
        return false;
    }

    bool IsConsistent() const {
        for (std::size_t p = 0; p < data.size(); ++p) {
            std::size_t l = 2 * p + 1, r = 2 * p + 2;
            if (l < data.size() && data[l] < data[p]) return false;
            if (r < data.size() && data[r] < data[p]) return false;
        }
        return true;
    }

    std::string ToString() const {
        std::ostringstream out;
        for (const T& v : data) out << v << ' ';
        out << "count = " << data.size();
        return out.str();
    }

private:
    std::vector<T> data;
};

}  // namespace Framework
