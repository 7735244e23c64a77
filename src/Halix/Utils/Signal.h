#pragma once
// A list of callbacks that one side emits and others connect to.
//
// Delivery thread: slots run on the thread that calls Emit, one after the other, in the order
// they were connected. A signal whose slots must run on the main thread says so in its own
// header and is emitted there (or the slot queues itself with Halix::Queue).
//
// Safety: the signal's lock is held only to copy the slot list, never while a slot runs, so a
// slot may connect, disconnect (itself or others) or emit again. A slot disconnected during a
// delivery is not called afterwards, also not by the delivery already under way. A connection
// may outlive its signal; disconnecting it then does nothing.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Halix {

namespace SignalDetail {

struct TSlotBase {
    std::atomic<bool> Connected{true};
    virtual ~TSlotBase() = default;
};

// What a connection reaches of its signal: removal of one slot, kept alive by the signal.
struct TSlotList {
    std::mutex Lock;
    std::vector<std::shared_ptr<TSlotBase>> Slots;

    void Remove(const std::shared_ptr<TSlotBase>& Slot)
    {
        Slot->Connected = false;
        std::lock_guard Guard(Lock);
        Slots.erase(std::remove(Slots.begin(), Slots.end(), Slot), Slots.end());
    }
};

} // namespace SignalDetail

// A handle to one connected slot. Copyable; Disconnect on any copy disconnects the slot.
class TConnection {
  public:
    TConnection() = default;
    TConnection(std::weak_ptr<SignalDetail::TSlotList> List, std::weak_ptr<SignalDetail::TSlotBase> Slot)
        : FList(std::move(List)), FSlot(std::move(Slot))
    {
    }

    void Disconnect()
    {
        auto Slot = FSlot.lock();
        auto List = FList.lock();
        if (Slot && List)
            List->Remove(Slot);
        else if (Slot)
            Slot->Connected = false;
        FSlot.reset();
        FList.reset();
    }
    bool Connected() const
    {
        auto Slot = FSlot.lock();
        return Slot && Slot->Connected && !FList.expired();
    }

  private:
    std::weak_ptr<SignalDetail::TSlotList> FList;
    std::weak_ptr<SignalDetail::TSlotBase> FSlot;
};

// Disconnects its slot when it goes out of scope (members of an object whose methods are slots).
class TScopedConnection {
  public:
    TScopedConnection() = default;
    TScopedConnection(TConnection Connection) : FConnection(std::move(Connection)) {}
    TScopedConnection(TScopedConnection&& Other) noexcept : FConnection(std::exchange(Other.FConnection, {}))
    {
    }
    TScopedConnection& operator=(TScopedConnection&& Other) noexcept
    {
        if (this != &Other) {
            FConnection.Disconnect();
            FConnection = std::exchange(Other.FConnection, {});
        }
        return *this;
    }
    TScopedConnection(const TScopedConnection&) = delete;
    TScopedConnection& operator=(const TScopedConnection&) = delete;
    ~TScopedConnection() { FConnection.Disconnect(); }

    void Disconnect() { FConnection.Disconnect(); }
    bool Connected() const { return FConnection.Connected(); }

  private:
    TConnection FConnection;
};

template <typename... TArgs> class TSignal {
  public:
    using TSlot = std::function<void(TArgs...)>;

    TSignal() = default;
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;
    // Slots still connected are disconnected: their handles see a signal that is gone.
    ~TSignal() { DisconnectAll(); }

    [[nodiscard]] TConnection Connect(TSlot Slot)
    {
        auto Entry = std::make_shared<TEntry>(std::move(Slot));
        std::lock_guard Guard(FList->Lock);
        FList->Slots.push_back(Entry);
        return TConnection(FList, Entry);
    }

    void Emit(TArgs... Args) const
    {
        std::vector<std::shared_ptr<SignalDetail::TSlotBase>> Snapshot;
        {
            std::lock_guard Guard(FList->Lock);
            Snapshot = FList->Slots;
        }
        for (const auto& Slot : Snapshot) {
            if (Slot->Connected)
                static_cast<TEntry&>(*Slot).Proc(Args...);
        }
    }
    void operator()(TArgs... Args) const { Emit(Args...); }

    void DisconnectAll()
    {
        std::vector<std::shared_ptr<SignalDetail::TSlotBase>> Slots;
        {
            std::lock_guard Guard(FList->Lock);
            Slots.swap(FList->Slots);
        }
        for (const auto& Slot : Slots)
            Slot->Connected = false;
    }
    bool Empty() const
    {
        std::lock_guard Guard(FList->Lock);
        return FList->Slots.empty();
    }

  private:
    struct TEntry : SignalDetail::TSlotBase {
        explicit TEntry(TSlot Slot) : Proc(std::move(Slot)) {}
        TSlot Proc;
    };
    std::shared_ptr<SignalDetail::TSlotList> FList = std::make_shared<SignalDetail::TSlotList>();
};

} // namespace Halix
