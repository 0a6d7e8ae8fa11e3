/*
 * Holds the records read from one data file; the loader calls clear first, so a reading starts
 * from empty specs.
 */
#include "hxdatafile/DataFileInfo.h"

#include <utility>

namespace corvane::datafile {

CDataFileInfo::CDataFileInfo(std::string path) : path_(std::move(path)) {}

CDataFileInfo::~CDataFileInfo() = default;

void CDataFileInfo::clear()
{
    device_ = {};
    diag_ = {};
    io_ = {};
    trip_ = {};
    msg_ = {};
    common_ = {};
    para_ = {};
    init_ = {};
    blocks_.clear();
    allocated_ = 0;
}

} // namespace corvane::datafile
