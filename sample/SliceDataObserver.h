// ISliceDataObserver: told around every rebuild of the slice records (CMultiSliceParams::m_Slices).
// Creating, loading and deleting slices replace or move the records, so anyone holding pointers into
// them (the object data viewer) drops them in SlicesChanging and takes them again in SlicesChanged.
// Both are called on the GUI thread, always in pairs, before the first and after the last change;
// SlicesChanged also follows a failed or aborted change.
#pragma once

class ISliceDataObserver {
public:
    virtual ~ISliceDataObserver() = default;
    virtual void SlicesChanging() = 0;
    virtual void SlicesChanged() = 0;
};

// Calls SlicesChanging at construction and SlicesChanged when it goes out of scope; null does nothing.
class CSliceChangeNotice {
public:
    explicit CSliceChangeNotice(ISliceDataObserver* observer) : m_pObserver(observer)
    {
        if (m_pObserver)
            m_pObserver->SlicesChanging();
    }
    ~CSliceChangeNotice()
    {
        if (m_pObserver)
            m_pObserver->SlicesChanged();
    }
    CSliceChangeNotice(const CSliceChangeNotice&) = delete;
    CSliceChangeNotice& operator=(const CSliceChangeNotice&) = delete;

private:
    ISliceDataObserver* m_pObserver;
};
