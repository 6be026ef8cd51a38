#pragma once
// A field of a kernel structure that a driver writes on one thread while the I/O manager or
// another driver reads it on another (DEVICE_OBJECT::Flags, IRP::Cancel). Drivers keep their
// plain syntax (`=`, `|=`, `&=`, reading the value); every access is atomic, and a reader that
// sees a value also sees what its writer did before writing it.

#include <atomic>

namespace tenrec::kernel {

template <typename T>
class SharedField {
public:
    SharedField() noexcept = default;
    SharedField(T value) noexcept : m_value(value) {}  // NOLINT(google-explicit-constructor)
    SharedField(const SharedField& other) noexcept : m_value(T{other}) {}
    SharedField& operator=(const SharedField& other) noexcept { return *this = T{other}; }
    SharedField& operator=(T value) noexcept {
        m_value.store(value, std::memory_order_release);
        return *this;
    }
    SharedField& operator|=(T bits) noexcept {
        m_value.fetch_or(bits, std::memory_order_acq_rel);
        return *this;
    }
    SharedField& operator&=(T bits) noexcept {
        m_value.fetch_and(bits, std::memory_order_acq_rel);
        return *this;
    }
    operator T() const noexcept { return m_value.load(std::memory_order_acquire); }  // NOLINT

private:
    static_assert(std::atomic<T>::is_always_lock_free);
    std::atomic<T> m_value{};
};

}  // namespace tenrec::kernel
