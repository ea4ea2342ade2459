#include "exchange/export.h"

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "data/evidence.h"
#include "data/files.h"
#include "data/globals.h"
#include "exchange/csv.h"
#include "exchange/folder.h"
#include "exchange/formats.h"
#include "household/evidence.h"
#include "runtime/base/values.h"
#include "runtime/storage/atomic_file.h"

namespace hinv::exchange {

namespace {

using data::COV;
using data::INS;
using data::ITE;
using data::LOC;
using data::OWN;
using data::POL;
using Json = nlohmann::ordered_json;

bool EndsWith(const std::string& s, const char* end) {
  size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

Json DateJson(int32_t day) {
  return day == 0 ? Json(nullptr) : Json(DateText(day));
}

// The names of the reference records by number.
struct Names {
  std::map<int, std::string> locations, owners, covers, insurers, policies;
};

Names ReadNames() {
  Names n;
  for (data::LOCATION.SetPhysical(); data::LOCATION.Next().ok();)
    n.locations[LOC.ROOM_NO] = FieldText(LOC.ROOM.get());
  for (data::OWNERS.SetPhysical(); data::OWNERS.Next().ok();)
    n.owners[OWN.OWNER_ID] = FieldText(OWN.OWNER.get());
  for (data::COVER.SetPhysical(); data::COVER.Next().ok();)
    n.covers[COV.TYPE] = FieldText(COV.INS_DESC.get());
  for (data::INSURERS.SetPhysical(); data::INSURERS.Next().ok();)
    n.insurers[INS.INSURER_ID] = FieldText(INS.NAME.get());
  for (data::POLICIES.SetPhysical(); data::POLICIES.Next().ok();)
    n.policies[POL.COVER_TYPE] = FieldText(POL.POL_NUM.get());
  return n;
}

std::string NameOf(const std::map<int, std::string>& m, int number) {
  auto it = m.find(number);
  return it == m.end() ? "" : it->second;
}

// One array of the JSON, a record per line.
void Section(std::string* out, const char* name, rt::DataFile& file,
             std::string (*record)(const Names&), const Names& names,
             bool last) {
  *out += "  \"" + std::string(name) + "\": [";
  bool first = true;
  for (file.SetPhysical(); file.Next().ok();) {
    *out += first ? "\n    " : ",\n    ";
    *out += record(names);
    first = false;
  }
  *out += first ? "]" : "\n  ]";
  *out += last ? "\n" : ",\n";
}

std::string LocationJson(const Names&) {
  return Json{{"number", int(LOC.ROOM_NO)}, {"name", FieldText(LOC.ROOM.get())}}
      .dump();
}

std::string OwnerJson(const Names&) {
  return Json{{"number", int(OWN.OWNER_ID)},
              {"name", FieldText(OWN.OWNER.get())}}
      .dump();
}

std::string CoverJson(const Names&) {
  return Json{{"number", int(COV.TYPE)},
              {"description", FieldText(COV.INS_DESC.get())}}
      .dump();
}

std::string InsurerJson(const Names&) {
  Json address = Json::array();
  for (const rt::StringField* line :
       {&INS.ADDRESS1, &INS.ADDRESS2, &INS.ADDRESS3, &INS.ADDRESS4,
        &INS.ADDRESS5, &INS.ADDRESS6, &INS.ADDRESS7})
    address.push_back(FieldText(line->get()));
  return Json{{"number", int(INS.INSURER_ID)},
              {"name", FieldText(INS.NAME.get())},
              {"address", address},
              {"contact", FieldText(INS.CONTACT_NAME.get())},
              {"phone", FieldText(INS.PHONE_NUMBER.get())}}
      .dump();
}

std::string PolicyJson(const Names& n) {
  return Json{{"insurer", int(POL.INSURER_ID)},
              {"insurer_name", NameOf(n.insurers, POL.INSURER_ID)},
              {"policy_number", FieldText(POL.POL_NUM.get())},
              {"cover_type", int(POL.COVER_TYPE)},
              {"cover_type_name", NameOf(n.covers, POL.COVER_TYPE)},
              {"sum_insured", MoneyText(POL.XTENT_VALUE)},
              {"excess", MoneyText(POL.XS)},
              {"start", DateJson(POL.START_DATE)},
              {"end", DateJson(POL.END_DATE)},
              {"reminder", DateJson(POL.REM_DATE)}}
      .dump();
}

std::string Quoted(const std::string& utf8) { return Json(utf8).dump(); }

std::string DateValue(int32_t day) {
  return day == 0 ? "null" : "\"" + DateText(day) + "\"";
}

// The evidence kept with the current item, as a JSON array (the item's
// pieces are few: a tree for them costs nothing).
std::string EvidenceJson() {
  Json list = Json::array();
  std::vector<household::EvidencePiece> pieces;
  if (!data::EVIDENCE.is_open() ||
      !household::ItemEvidence(household::CurrentItemRef(), &pieces).ok())
    return list.dump();
  for (const household::EvidencePiece& p : pieces)
    list.push_back({{"kind", std::string(data::KindName(p.kind))},
                    {"name", FieldText(p.original_name)},
                    {"size", p.size},
                    {"sha256", p.sha256},
                    {"date", DateJson(p.date_added)},
                    {"note", FieldText(p.note)}});
  return list.dump();
}

// The item's record as nlohmann-json writes an object (its field order
// and escapes), written straight out: a million items build no trees.
std::string ItemJson(const Names& n) {
  // Stable record numbers: the item's number goes here ("record") once
  // the storage engine keeps one per record.
  std::string j = "{\"description\":" + Quoted(FieldText(ITE.ITEM.get()));
  j += ",\"location\":" + std::to_string(ITE.ROOM_NO);
  j += ",\"location_name\":" + Quoted(NameOf(n.locations, ITE.ROOM_NO));
  j += ",\"owner\":" + std::to_string(ITE.OWNER);
  j += ",\"owner_name\":" + Quoted(NameOf(n.owners, ITE.OWNER));
  j += ",\"cover_type\":" + std::to_string(ITE.COVER);
  j += ",\"cover_type_name\":" + Quoted(NameOf(n.covers, ITE.COVER));
  j += ",\"value\":\"" + MoneyText(ITE.VALUE) + "\"";
  j += ",\"serial_number\":" + Quoted(FieldText(ITE.SER_NO.get()));
  j += ",\"acquired\":" + DateValue(ITE.DATE_ACQUIRD);
  j += ",\"disposed\":" + DateValue(ITE.DATE_DESPOSD);
  j += ",\"updated\":" + DateValue(ITE.UPDATE_DATE);
  j += ",\"update_time\":\"" + TimeText(ITE.LAST_TIME) + "\"";
  j += ",\"evidence\":" + EvidenceJson() + "}";
  return j;
}

std::string JsonText() {
  const Names names = ReadNames();
  Json head = {{"format", kJsonFormat},
               {"version", kJsonVersion},
               {"program", rt::Trim(data::G.VERSION)},
               {"exported", DateText(rt::Today()) + "T" +
                                TimeText(rt::Clock() / 100 * 100)}};
  std::string text = head.dump(2);
  text.erase(text.size() - 2);  // the closing "\n}"
  text += ",\n";
  Section(&text, "locations", data::LOCATION, LocationJson, names, false);
  Section(&text, "owners", data::OWNERS, OwnerJson, names, false);
  Section(&text, "cover_types", data::COVER, CoverJson, names, false);
  Section(&text, "insurers", data::INSURERS, InsurerJson, names, false);
  Section(&text, "policies", data::POLICIES, PolicyJson, names, false);
  Section(&text, "items", data::ITEM, ItemJson, names, true);
  return text + "}\n";
}

std::string CsvText() {
  const Names names = ReadNames();
  std::vector<std::string> head(std::begin(kCsvColumns), std::end(kCsvColumns));
  std::string text = CsvLine(head);
  for (data::ITEM.SetPhysical(); data::ITEM.Next().ok();) {
    std::vector<std::string> row = {
        // Stable record numbers: the item's number replaces the slot here
        // once the storage engine keeps one per record.
        std::to_string(data::ITEM.Pointer()),
        GuardFormula(NameOf(names.locations, ITE.ROOM_NO)),
        GuardFormula(FieldText(ITE.ITEM.get())),
        GuardFormula(FieldText(ITE.SER_NO.get())),
        MoneyText(ITE.VALUE),
        DateText(ITE.DATE_ACQUIRD),
        DateText(ITE.DATE_DESPOSD),
        "true",
        GuardFormula(NameOf(names.owners, ITE.OWNER)),
        GuardFormula(NameOf(names.covers, ITE.COVER)),
        GuardFormula(NameOf(names.policies, ITE.COVER)),
    };
    text += CsvLine(row);
  }
  return text;
}

}  // namespace

rt::Status ExportHousehold(const std::string& file) {
  std::string text;
  if (EndsWith(file, ".json")) {
    text = JsonText();
  } else if (EndsWith(file, ".csv")) {
    text = CsvText();
  } else {
    return rt::Status(rt::kSystemError,
                      file + ": give a name ending in .json or .csv");
  }
  return rt::WriteFileAtomically(file, text);
}

rt::Status ExportFolder(const std::string& dir, const std::string& file,
                        std::string* summary) {
  if (!EndsWith(file, ".json") && !EndsWith(file, ".csv"))
    return rt::Status(rt::kSystemError,
                      file + ": give a name ending in .json or .csv");
  OpenFolder folder;
  rt::Status s = folder.Open(dir, false);
  if (s.ok()) s = ExportHousehold(file);
  if (s.ok())
    *summary = std::to_string(data::ITEM.Records()) + " items of " + dir +
               " exported to " + file;
  rt::Status closed = folder.Close();
  return s.ok() ? closed : s;
}

}  // namespace hinv::exchange
