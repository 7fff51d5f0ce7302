#pragma once

#include <QtGlobal>

#include <atomic>

namespace common {

// Marks an object that its owner configures once after construction.
class Initializer
{
public:
    virtual ~Initializer();
    Q_DISABLE_COPY_MOVE(Initializer)

    virtual void reset();

    bool isInitialized() const { return m_initialized.load(); }
    void setInitialized(bool initialized) { m_initialized.exchange(initialized); }

protected:
    Initializer();

private:
    std::atomic_bool m_initialized{false};
};

} // namespace common
