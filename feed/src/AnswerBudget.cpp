#include "omba/feed/AnswerBudget.h"

#include <utility>

namespace omba {

bool AnswerBudget::Take(std::size_t bytes) noexcept {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
        if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

AnswerReservation::AnswerReservation(AnswerReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), held_(std::exchange(other.held_, 0)) {}

AnswerReservation& AnswerReservation::operator=(AnswerReservation&& other) noexcept {
    if (this != &other) {
        Release();
        budget_ = std::exchange(other.budget_, nullptr);
        held_ = std::exchange(other.held_, 0);
    }
    return *this;
}

bool AnswerReservation::HoldAtLeast(std::size_t total) noexcept {
    if (total <= held_) return true;
    if (budget_ != nullptr && !budget_->Take(total - held_)) return false;
    held_ = total;
    return true;
}

void AnswerReservation::Release() noexcept {
    if (budget_ != nullptr && held_ != 0) budget_->Give(held_);
    held_ = 0;
}

}  // namespace omba
