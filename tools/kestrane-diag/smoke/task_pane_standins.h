#pragma once
// Office's side of custom task panes, played for the add-in: the factory
// Office hands over in CTPFactoryAvailable, and the panes it makes, each
// with its control created in CreateCTP as Office creates it (the pane's
// ContentControl is there when CreateCTP returns). Factory and panes live
// on the heap with counts of their own, since the managed side may hold them
// until its finalisers run; what they hold is let go when the session ends.

#include <functional>
#include <vector>

#include "hosts/office_interfaces.h"
#include "platform/com_ptr.h"
#include "tools/kestrane-diag/smoke/smoke_session.h"

namespace kestrane::diag {

class StandInPaneFactory;

class TaskPaneLedger {
public:
    using ControlMaker = std::function<PaneControl(const WString& axId, ComPtr<IUnknown>& control)>;

    // `steps` are the session's, to tell when each pane was asked for.
    TaskPaneLedger(ControlMaker makeControl, const std::vector<SmokeStep>& steps);
    ~TaskPaneLedger();
    TaskPaneLedger(const TaskPaneLedger&) = delete;
    TaskPaneLedger& operator=(const TaskPaneLedger&) = delete;

    // The factory to hand the add-in; null when there was no memory for it.
    ICTPFactory* Factory() const noexcept;

    // CreateCTP as the factory answers it: a pane when the control was made,
    // else the code that says why none was.
    HRESULT CreatePane(BSTR axId, BSTR title, CustomTaskPane** pane) noexcept;

    // Office deletes its panes at shutdown: each lets go of its control, the
    // factory makes no more, and every pane asked for is reported.
    std::vector<TaskPaneReport> Close();

private:
    struct Pane;

    void LetGo() noexcept;

    ControlMaker makeControl_;
    const std::vector<SmokeStep>& steps_;
    ComPtr<StandInPaneFactory> factory_;
    std::vector<Pane> panes_;
};

}  // namespace kestrane::diag
