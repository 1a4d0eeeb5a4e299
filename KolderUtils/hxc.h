// HX::hxc: the keyed list of the engine, its networks and the job framework, used as list, map by name,
// map by integer key and handle table.
//
// A slot holds four values side by side in parallel columns: an untyped pointer, an integer key, a
// second integer (the extra) and an optional name. A slot whose pointer is null is empty. Slot
// indexes are stable handles: apart from SortByInt no operation moves an entry, so callers keep an
// index and hand it back to UpdateSlot or RemoveSlot. Callers iterate by reading the columns and
// m_iCount directly, as a rule over every slot below the count whose pointer is non-null.
//
// Invariants: 0 <= m_iCount <= m_iCapacity; the four columns always have m_iCapacity entries and
// are allocated and released together (all null while the capacity is 0); after a RemoveSlot the
// slot at m_iCount - 1 is non-empty or the count is 0. Slots below the count may be empty (holes).
//
// Ownership: the names are the list's own copies (strdup/free). The pointed-to objects stay the
// caller's; the list releases them only in Free(true), with free, for lists of malloc'd blocks.
//
// Locking: only Assign and SortByInt take m_pMutex (when set). Every other operation, iteration
// included, relies on the caller, who as a rule holds the same mutex (the recursive "Variable").
//
// Lists are short and every lookup is a linear scan from slot 0; growth is by m_iGrowBy slots.
// A list is never copied.
#ifndef HUBRIX_HXC_H
#define HUBRIX_HXC_H

#include <stdlib.h>
#include <string.h>

#include "KolderLock.h"
#include "kolder_pthread_mutex_t.h"

namespace HX
{
class hxc
{
public:
    // Nothing is allocated. A growth step of 0 (or less) means 5.
    hxc(kolder_pthread_mutex_t* pMutex, bool bReuseEmptySlots, int iGrowBy)
        : m_pMutex(pMutex),
          m_bReuseEmptySlots(bReuseEmptySlots),
          m_iCount(0),
          m_iCapacity(0),
          m_iGrowBy(iGrowBy > 0 ? iGrowBy : 5),
          m_pPointers(nullptr),
          m_piKeys(nullptr),
          m_piExtras(nullptr),
          m_pszNames(nullptr)
    {
    }

    // Releases the names and the columns; never the pointed-to objects. Takes no lock.
    ~hxc() { ReleaseColumns(false); }

    hxc(const hxc&) = delete;
    hxc& operator=(const hxc&) = delete;

    // Stores one entry and returns its slot index; -1 for a null pointer (nothing stored, no lock)
    // or when the columns cannot grow. With bCheckExisting, a pointer already present returns its
    // index and changes nothing. With m_bReuseEmptySlots the lowest empty slot is filled before the
    // list is appended to. The name (may be null) is copied.
    int Assign(void* pPointer, int iKey, const char* sName, bool bCheckExisting, int iExtra)
    {
        if (!pPointer)
            return -1;
        if (m_pMutex)
        {
            KolderLock lock(m_pMutex, "hxc.h", 139);
            return AssignUnlocked(pPointer, iKey, sName, bCheckExisting, iExtra);
        }
        return AssignUnlocked(pPointer, iKey, sName, bCheckExisting, iExtra);
    }

    // Overwrites one slot and returns the pointer it held; null (nothing changed) when the index is
    // not in [0, count). The pointer is always replaced (null empties the slot without trimming the
    // count); the key unless it is -1; the extra always; the name only when sName is non-null.
    void* UpdateSlot(int iSlot, void* pPointer, int iKey, const char* sName, int iExtra)
    {
        if (iSlot < 0 || iSlot >= m_iCount)
            return nullptr;
        void* pOld = m_pPointers[iSlot];
        m_pPointers[iSlot] = pPointer;
        if (iKey != -1)
            m_piKeys[iSlot] = iKey;
        m_piExtras[iSlot] = iExtra;
        if (sName)
        {
            char* sCopy = strdup(sName);
            free(m_pszNames[iSlot]);
            m_pszNames[iSlot] = sCopy;
        }
        return pOld;
    }

    // The pointer of the first non-empty slot whose name equals sName (byte-wise), or null. Writes
    // that slot's index and extra, or -1 to both when none; the out-parameters may be null.
    void* GetString(const char* sName, int* piSlot = nullptr, int* piExtra = nullptr)
    {
        for (int i = 0; sName && i < m_iCount; ++i)
        {
            if (m_pPointers[i] && m_pszNames[i] && strcmp(m_pszNames[i], sName) == 0)
                return Found(i, piSlot, piExtra);
        }
        return NotFound(piSlot, piExtra);
    }

    // The pointer of the first slot whose key equals iKey, empty or not (null for an empty one),
    // with its index and extra; -1, -1 and null when none. The out-parameters may be null.
    void* GetInt(int iKey, int* piSlot = nullptr, int* piExtra = nullptr)
    {
        for (int i = 0; i < m_iCount; ++i)
        {
            if (m_piKeys[i] == iKey)
                return Found(i, piSlot, piExtra);
        }
        return NotFound(piSlot, piExtra);
    }

    // The index of the first slot below the count holding exactly pPointer (for null: the first
    // empty slot), else -1.
    int Exists(void* pPointer)
    {
        for (int i = 0; i < m_iCount; ++i)
        {
            if (m_pPointers[i] == pPointer)
                return i;
        }
        return -1;
    }

    // True when no slot below the count holds a pointer.
    bool IsEmpty() { return CountUsed() == 0; }

    // Empties the slot (name released, key -1, extra 0) and returns the pointer it held; then drops
    // the empty slots at the end from the count. Null (nothing changed) when the index is not in
    // [0, count). The capacity never shrinks.
    void* RemoveSlot(int iSlot)
    {
        if (iSlot < 0 || iSlot >= m_iCount)
            return nullptr;
        void* pOld = m_pPointers[iSlot];
        m_pPointers[iSlot] = nullptr;
        free(m_pszNames[iSlot]);
        m_pszNames[iSlot] = nullptr;
        m_piKeys[iSlot] = -1;
        m_piExtras[iSlot] = 0;
        while (m_iCount > 0 && !m_pPointers[m_iCount - 1])
            --m_iCount;
        return pOld;
    }

    // Moves the filled slots down over the empty ones, keeping their order, so that a list whose
    // middle entries are removed over and over (scenes edited for months) does not keep a slot for
    // each. Slot indices change; the caller holds the list's mutex. The capacity stays.
    void Compact()
    {
        int iTo = 0;
        for (int i = 0; i < m_iCount; ++i)
        {
            if (!m_pPointers[i])
                continue;
            if (i != iTo)
            {
                free(m_pszNames[iTo]);  // an empty slot may keep a name (UpdateSlot with null)
                m_pPointers[iTo] = m_pPointers[i];
                m_piKeys[iTo] = m_piKeys[i];
                m_piExtras[iTo] = m_piExtras[i];
                m_pszNames[iTo] = m_pszNames[i];
                m_pPointers[i] = nullptr;
                m_pszNames[i] = nullptr;
                m_piKeys[i] = -1;
                m_piExtras[i] = 0;
            }
            ++iTo;
        }
        for (int i = iTo; i < m_iCount; ++i)
        {
            free(m_pszNames[i]);
            m_pszNames[i] = nullptr;
        }
        m_iCount = iTo;
    }

    // Empties the list and releases its memory; with bFreePointers also every slot's pointer, with
    // free. The list can be filled again afterwards. Takes no lock.
    void Free(bool bFreePointers) { ReleaseColumns(bFreePointers); }

    // Stable insertion sort of slots 0 to count - 1 by ascending key, all four columns together;
    // empty slots take part with their keys.
    void SortByInt()
    {
        if (m_pMutex)
        {
            KolderLock lock(m_pMutex, "../JobHandler/../Hubrix/hxc.h", 307);
            SortUnlocked();
            return;
        }
        SortUnlocked();
    }

    kolder_pthread_mutex_t* m_pMutex;  // taken by Assign and SortByInt when set
    bool m_bReuseEmptySlots;           // Assign fills the lowest empty slot before appending
    int m_iCount;                      // one past the highest slot filled and not trimmed
    int m_iCapacity;                   // slots allocated in each column
    int m_iGrowBy;                     // slots added to each column when the list is full
    void** m_pPointers;                // null marks an empty slot
    int* m_piKeys;
    int* m_piExtras;
    char** m_pszNames;                 // the list's own copies, or null

private:
    int AssignUnlocked(void* pPointer, int iKey, const char* sName, bool bCheckExisting, int iExtra)
    {
        if (bCheckExisting)
        {
            int i = Exists(pPointer);
            if (i >= 0)
                return i;
        }
        int iSlot = -1;
        if (m_bReuseEmptySlots)
            iSlot = Exists(nullptr);
        if (iSlot < 0)
        {
            if (m_iCount == m_iCapacity && !Grow())
                return -1;
            iSlot = m_iCount++;
        }
        m_pPointers[iSlot] = pPointer;
        m_piKeys[iSlot] = iKey;
        m_piExtras[iSlot] = iExtra;
        m_pszNames[iSlot] = sName ? strdup(sName) : nullptr;
        return iSlot;
    }

    // Adds m_iGrowBy slots to every column; false (nothing changed) when memory runs out. A column
    // that did grow before a later one failed keeps its larger block, which is harmless.
    bool Grow()
    {
        const size_t n = size_t(m_iCapacity) + size_t(m_iGrowBy);
        void** p = static_cast<void**>(realloc(m_pPointers, n * sizeof(void*)));
        if (!p)
            return false;
        m_pPointers = p;
        int* k = static_cast<int*>(realloc(m_piKeys, n * sizeof(int)));
        if (!k)
            return false;
        m_piKeys = k;
        int* e = static_cast<int*>(realloc(m_piExtras, n * sizeof(int)));
        if (!e)
            return false;
        m_piExtras = e;
        char** s = static_cast<char**>(realloc(m_pszNames, n * sizeof(char*)));
        if (!s)
            return false;
        m_pszNames = s;
        for (size_t i = size_t(m_iCapacity); i < n; ++i)
        {
            m_pPointers[i] = nullptr;
            m_piKeys[i] = -1;
            m_piExtras[i] = 0;
            m_pszNames[i] = nullptr;
        }
        m_iCapacity = int(n);
        return true;
    }

    void SortUnlocked()
    {
        for (int i = 1; i < m_iCount; ++i)
        {
            void* p = m_pPointers[i];
            int k = m_piKeys[i];
            int e = m_piExtras[i];
            char* s = m_pszNames[i];
            int j = i;
            for (; j > 0 && m_piKeys[j - 1] > k; --j)
            {
                m_pPointers[j] = m_pPointers[j - 1];
                m_piKeys[j] = m_piKeys[j - 1];
                m_piExtras[j] = m_piExtras[j - 1];
                m_pszNames[j] = m_pszNames[j - 1];
            }
            m_pPointers[j] = p;
            m_piKeys[j] = k;
            m_piExtras[j] = e;
            m_pszNames[j] = s;
        }
    }

    void ReleaseColumns(bool bFreePointers)
    {
        for (int i = 0; i < m_iCount; ++i)
        {
            free(m_pszNames[i]);
            if (bFreePointers)
                free(m_pPointers[i]);
        }
        free(m_pPointers);
        free(m_piKeys);
        free(m_piExtras);
        free(m_pszNames);
        m_pPointers = nullptr;
        m_piKeys = nullptr;
        m_piExtras = nullptr;
        m_pszNames = nullptr;
        m_iCount = 0;
        m_iCapacity = 0;
    }

    int CountUsed()
    {
        int n = 0;
        for (int i = 0; i < m_iCount; ++i)
            n += m_pPointers[i] ? 1 : 0;
        return n;
    }

    void* Found(int i, int* piSlot, int* piExtra)
    {
        if (piSlot)
            *piSlot = i;
        if (piExtra)
            *piExtra = m_piExtras[i];
        return m_pPointers[i];
    }

    void* NotFound(int* piSlot, int* piExtra)
    {
        if (piSlot)
            *piSlot = -1;
        if (piExtra)
            *piExtra = -1;
        return nullptr;
    }
};
}  // namespace HX

#endif
