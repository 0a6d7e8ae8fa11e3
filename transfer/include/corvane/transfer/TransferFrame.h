// What the transfer dialogs need of the main frame and the keypad view.
//
// The program installs its implementation when the main frame exists
// (transfer::registerTransfer); tests install a fake. The transfer library
// itself knows neither the frame nor the keypad view.
//
// Threads: the station, keypad and store calls belong to the GUI thread;
// the progress calls and ModelName may be made from any thread (the frame
// posts them in call order).
#pragma once

#include "corvane/drivers/DriverRecords.h"
#include "hxdatafile/records.h"

#include <string>
#include <vector>

class QWidget;

namespace corvane::transfer {

// One consistent copy of the keypad view's data; bound false while the view
// is missing or has no data file.
struct KeypadInfo {
    bool bound = false;
    int modelCode = 0;
    int version = 0; // the version word
    int parmTotal = 0;
    const S_PARA_SPEC *paraSpec = nullptr;
    const S_MSG_SPEC *msgSpec = nullptr;
    std::vector<S_PARM_VALUE> values;
};

class ITransferFrame
{
public:
    virtual ~ITransferFrame() = default;

    // ---- GUI thread ----
    virtual QWidget *Window() = 0;
    virtual std::string CurrentStationKey() const = 0; // "" none, "Keypad" the keypad
    virtual int CurrentBusType() const = 0;
    virtual bool MakerFlag() const = 0;
    virtual bool KeypadConnected() const = 0;
    virtual KeypadInfo KeypadSnapshot() const = 0;
    // One keypad read or write over the view's link (its result; 1 without a view).
    virtual int KeypadGetValue(S_POINT_VAL *request) = 0;
    virtual int KeypadSetValue(S_POINT_VAL *request) = 0;
    // A keypad read into the keypad view's table.
    virtual void KeypadStore(int index, S_PARM_VALUE entry) = 0;

    // ---- Any thread ----
    virtual void ProgressRange(int lower, int upper) = 0;
    virtual void ProgressPos(int pos) = 0;
    virtual void ProgressShow(bool visible) = 0;
    virtual std::string ModelName(int modelCode) const = 0;
};

// The installed frame (null: none; the dialogs then refuse to start).
void installTransferFrame(ITransferFrame *frame);
ITransferFrame *transferFrame();

} // namespace corvane::transfer
