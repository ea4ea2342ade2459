// `hinv export`: the household of a folder to HINV's JSON (everything,
// losslessly) or to a CSV with the column names HomeBox reads.
#ifndef HINV_EXCHANGE_EXPORT_H_
#define HINV_EXCHANGE_EXPORT_H_

#include <string>
#include <vector>

#include "runtime/base/status.h"

namespace hinv::exchange {

constexpr char kJsonFormat[] = "hinv";
constexpr int kJsonVersion = 1;

// The CSV's columns, in the order export writes them.
constexpr const char* kCsvColumns[] = {
    "HB.import_ref",    "HB.location",       "HB.name",
    "HB.serial_number", "HB.purchase_price", "HB.purchase_time",
    "HB.sold_time",     "HB.insured",        "HB.field.Owner",
    "HB.field.Cover",   "HB.field.Policy",
};

// Writes the household of the open data files (rt::DataFile::directory())
// to file: .json or .csv by its ending. The file appears whole or not at all.
rt::Status ExportHousehold(const std::string& file);

// One line for each open file with damaged records (slot checksum wrong),
// which an export cannot write: "1 damaged record of ITEM.DAT not exported
// (slot 7)".
std::vector<std::string> DamagedRecords();

// `hinv export FILE DIR`: opens the folder's files (refused when another
// program has them), exports, closes them. Damaged records are listed in
// *damaged; unless skip_damaged, they stop the export before anything is
// written.
rt::Status ExportFolder(const std::string& dir, const std::string& file,
                        bool skip_damaged, std::vector<std::string>* damaged,
                        std::string* summary);
// The same, refusing damaged records.
rt::Status ExportFolder(const std::string& dir, const std::string& file,
                        std::string* summary);

}  // namespace hinv::exchange

#endif  // HINV_EXCHANGE_EXPORT_H_
