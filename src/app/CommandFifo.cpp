/*
 * Passes owned commands through a ring of pointers whose indices and slots change only under one
 * mutex. Ownership enters with Push and leaves through Pop, and destruction happens outside the
 * lock.
 */
#include "app/CommandFifo.h"

namespace strumvex
{
CommandFifo::~CommandFifo() { Clear(); }

bool CommandFifo::Push (StrumvexCommand* command)
{
    StrumvexCommand* dropped = nullptr;
    bool stored = false;
    {
        std::lock_guard<std::mutex> guard (mutex);
        // Two attempts suffice: with 99 waiting, the first finds no room and takes out the oldest,
        // and the second stores into the freed place. The scoped read and write objects move the
        // ring's indices when they go out of scope, so the slot must be filled or emptied before
        // that.
        for (int attempt = 0; attempt < 2 && ! stored; ++attempt)
        {
            const auto write = fifo.write (1);
            if (write.blockSize1 > 0)
            {
                items[write.startIndex1] = command;
                stored = true;
            }
            else if (attempt == 0)
            {
                const auto read = fifo.read (1);
                if (read.blockSize1 > 0)
                {
                    dropped = items[read.startIndex1];
                    items[read.startIndex1] = nullptr;
                }
            }
        }
    }
    // Commands that never ran own no thread yet, so destroying them here is quick.
    delete dropped;
    if (! stored)
        delete command;
    return stored;
}

StrumvexCommand* CommandFifo::Pop()
{
    std::lock_guard<std::mutex> guard (mutex);
    const auto read = fifo.read (1);
    if (read.blockSize1 == 0)
        return nullptr;
    auto* command = items[read.startIndex1];
    items[read.startIndex1] = nullptr;
    return command;
}

int CommandFifo::GetNumWaiting() const
{
    std::lock_guard<std::mutex> guard (mutex);
    return fifo.getNumReady();
}

void CommandFifo::Clear()
{
    // Pop locks for itself and the mutex is not recursive, so no lock may be held here. Cancel
    // therefore runs unlocked and a slow one does not block producers.
    while (auto* command = Pop())
    {
        command->Cancel();
        delete command;
    }
}

bool pushCommand (CommandFifo& queue, StrumvexCommand* command) { return queue.Push (command); }
} // namespace strumvex
