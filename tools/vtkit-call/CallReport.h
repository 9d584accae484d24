#ifndef VTKIT_CALL_CALL_REPORT_H
#define VTKIT_CALL_CALL_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "CallStats.h"

namespace vtkitcall {

// A readable table with one column per call.
void PrintReportTable(std::ostream& out, const std::vector<CallStats>& calls);

// One JSON object on one line. A single call's fields are at the top level; with several calls the
// top level sums them up (ports of the first call, media_arrived only when every call had media)
// and "calls" lists each.
std::string ReportJson(const std::string& mode, const std::vector<CallStats>& calls);

// One line of the running figures of a call, `elapsedSeconds` into it: a short text, or with `json`
// one JSON object with "interval": true.
std::string IntervalLine(const CallStats& call, double elapsedSeconds, bool json);

}  // namespace vtkitcall

#endif
