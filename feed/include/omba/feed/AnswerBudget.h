#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace omba {

// The bytes of feed answers that may be held at once, by every query that shares the budget.
// Queries reserve their answer's bytes as they arrive (an announced length at once); the query
// whose reservation would pass the limit fails then and frees what it held. Safe to use from
// several threads at once.
class AnswerBudget {
public:
    explicit AnswerBudget(std::size_t limit) : limit_(limit) {}
    AnswerBudget(const AnswerBudget&) = delete;
    AnswerBudget& operator=(const AnswerBudget&) = delete;

    // Takes `bytes` more, or nothing and false when they would pass the limit.
    bool Take(std::size_t bytes) noexcept;
    void Give(std::size_t bytes) noexcept { used_.fetch_sub(bytes, std::memory_order_relaxed); }

    std::size_t limit() const noexcept { return limit_; }
    std::size_t used() const noexcept { return used_.load(std::memory_order_relaxed); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

// One query's share of a budget; what it holds goes back when it ends. Without a budget every
// reservation succeeds.
class AnswerReservation {
public:
    AnswerReservation() = default;
    explicit AnswerReservation(AnswerBudget* budget) : budget_(budget) {}
    // Moved and released inline, so that a caller that only holds an outcome of the feed module's
    // needs none of the client's code.
    AnswerReservation(AnswerReservation&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), held_(std::exchange(other.held_, 0)) {}
    AnswerReservation& operator=(AnswerReservation&& other) noexcept {
        if (this != &other) {
            Release();
            budget_ = std::exchange(other.budget_, nullptr);
            held_ = std::exchange(other.held_, 0);
        }
        return *this;
    }
    AnswerReservation(const AnswerReservation&) = delete;
    AnswerReservation& operator=(const AnswerReservation&) = delete;
    ~AnswerReservation() { Release(); }

    // Holds at least `total` bytes in all; false (holding what it held) when the budget has no room.
    bool HoldAtLeast(std::size_t total) noexcept;
    void Release() noexcept {
        if (budget_ != nullptr && held_ != 0) budget_->Give(held_);
        held_ = 0;
    }
    std::size_t held() const noexcept { return held_; }
    // The budget's limit, 0 without a budget.
    std::size_t budgetLimit() const noexcept { return budget_ != nullptr ? budget_->limit() : 0; }

private:
    AnswerBudget* budget_ = nullptr;
    std::size_t held_ = 0;
};

}  // namespace omba
