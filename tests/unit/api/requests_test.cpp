/*
 * Binds JSON bodies to the request records and checks the error text and the members left behind.
 * Each row of the table pairs a default record with a body; bindRecord fills the record in place,
 * and a describe overload then flattens it to one line for comparison. A write request keeps its
 * data as a list walked with forEach, which can itself fail, so describe may return an error text
 * instead. A separate test covers a record with many keys, whose order must survive repeats.
 */
#include "api/requests.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace tabulon {
namespace {

std::string describe(const ReadRequest& r) {
    return "FilePath=" + r.FilePath + " SheetName=" + r.SheetName + " StartRow=" + std::to_string(r.StartRow) +
           " EndRow=" + std::to_string(r.EndRow) + " StartCol=" + r.StartCol + " EndCol=" + r.EndCol;
}

// Renders records as [{a:1,b:2,}{b:3,}], with a comma after each pair, so key order and empty
// records stay visible.
std::string describe(const json::TextRecords& list) {
    // A list that is absent and one that is empty differ: data given as [] passes the required
    // check, data given only as null does not.
    if (!list.present()) return "absent";
    std::string out = "[";
    // The pairs are copied into out within the callback, since the next record is read into the
    // same storage.
    Status read = list.forEach([&out](json::TextRecordView record) -> Status {
        out += "{";
        for (const auto& [key, value] : record) out += key + ":" + value + ",";
        out += "}";
        return {};
    });
    // A failure during the walk replaces the text collected so far, so the comparison shows the
    // reason.
    return read ? out + "]" : read.error();
}

// Has to stay below the overload for lists: a plain function finds only the overloads declared
// before it.
std::string describe(const WriteRequest& r) {
    return "FilePath=" + r.FilePath + " SheetName=" + r.SheetName + " Data=" + describe(r.Data) +
           " StartRow=" + std::to_string(r.StartRow) + " StartCol=" + r.StartCol;
}

std::string describe(const ChartRequest& r) {
    return "FilePath=" + r.FilePath + " SheetName=" + r.SheetName + " ChartType=" + r.ChartType +
           " DataRange=" + r.DataRange + " Title=" + r.Title + " XAxisTitle=" + r.XAxisTitle +
           " YAxisTitle=" + r.YAxisTitle;
}

// One bind: the alternative held by record selects the request type, and its initial value shows
// through wherever the body stores nothing.
struct BindCase {
    std::variant<ReadRequest, WriteRequest, ChartRequest> record;
    std::string body;
    std::string error;    // empty when the bind succeeds
    std::string members;  // the record afterwards; empty when not checked
};

// Validation messages name the C++ member, such as FilePath, while decoding messages name the JSON
// key, such as start_row.
const std::string readFilePathRequired =
    "Key: 'ReadRequest.FilePath' Error:Field validation for 'FilePath' failed on the 'required' tag";
const std::string writeFilePathRequired =
    "Key: 'WriteRequest.FilePath' Error:Field validation for 'FilePath' failed on the 'required' tag";
const std::string writeDataRequired =
    "Key: 'WriteRequest.Data' Error:Field validation for 'Data' failed on the 'required' tag";
// Failures are joined by line breaks in member order, with none after the last; SheetName does not
// appear because it is optional.
const std::string chartRequired =
    "Key: 'ChartRequest.FilePath' Error:Field validation for 'FilePath' failed on the 'required' tag\n"
    "Key: 'ChartRequest.ChartType' Error:Field validation for 'ChartType' failed on the 'required' tag\n"
    "Key: 'ChartRequest.DataRange' Error:Field validation for 'DataRange' failed on the 'required' tag";
// A record at its defaults. Cases drop the first nine characters, FilePath=, with substr(9) and
// put their own value in front.
const std::string readEmpty = "FilePath= SheetName= StartRow=0 EndRow=0 StartCol= EndCol=";

// Repeats and null interact: a repeated member takes the last value, so x followed by an empty
// string fails the required check, but null leaves the member as it was, so x followed by null
// keeps x. Inside a data record null does store, turning the value 1 of a into an empty one.
TEST(RequestBinding, Table) {
    std::vector<BindCase> cases = {
        // Read: every member, key matching, duplicates, null.
        {ReadRequest{},
         R"({"file_path":"a.xlsx","sheet_name":"S","start_row":2,"end_row":-3,"start_col":"B","end_col":"C"})", "",
         "FilePath=a.xlsx SheetName=S StartRow=2 EndRow=-3 StartCol=B EndCol=C"},
        {ReadRequest{},
         R"({"FILE_PATH":"a","Sheet_Name":"s","START_ROW":9223372036854775807,"end_row":-9223372036854775808})", "",
         "FilePath=a SheetName=s StartRow=9223372036854775807 EndRow=-9223372036854775808 StartCol= EndCol="},
        {ReadRequest{}, "{\"\xC5\xBFheet_name\":\"long s\",\"file\\u005fpath\":\"escaped key\"}", "",
         "FilePath=escaped key SheetName=long s StartRow=0 EndRow=0 StartCol= EndCol="},
        {ReadRequest{}, R"({"file_path":"a","FILE_PATH":"b"})", "", "FilePath=b" + readEmpty.substr(9)},
        {ReadRequest{}, R"({"file_path":"x","file_path":""})", readFilePathRequired, readEmpty},
        {ReadRequest{}, R"({"file_path":"x","file_path":null,"start_row":null})", "",
         "FilePath=x" + readEmpty.substr(9)},
        {ReadRequest{}, R"({"file_path":"  "})", "", ""},
        {ReadRequest{}, R"({"file_path":"a","filepath":"b","file-path":"c","other":{"x":[1,"]"]}})", "",
         "FilePath=a" + readEmpty.substr(9)},
        {ReadRequest{}, R"({"file_path":"a"} trailing {not json)", "", ""},
        {ReadRequest{}, "{}", readFilePathRequired, ""},
        {ReadRequest{}, "null", readFilePathRequired, readEmpty},
        {ReadRequest{}, " null ", readFilePathRequired, ""},
        // Read: decoding failures give no validation text.
        {ReadRequest{}, "", "EOF", ""},
        {ReadRequest{}, " \n\t ", "EOF", ""},
        {ReadRequest{}, R"({"file_path":)", "unexpected EOF", ""},
        {ReadRequest{}, "xyz", "invalid character 'x' looking for beginning of value", ""},
        // A syntax error anywhere stores nothing, even in a member nobody reads.
        {ReadRequest{}, R"({"file_path":"a","zzz":[1,}]})", "invalid character '}' looking for beginning of value",
         readEmpty},
        {ReadRequest{}, "[]", "cannot decode array into ReadRequest of type object", ""},
        {ReadRequest{}, R"("s")", "cannot decode string into ReadRequest of type object", ""},
        {ReadRequest{}, "5", "cannot decode number into ReadRequest of type object", ""},
        {ReadRequest{}, "true", "cannot decode bool into ReadRequest of type object", ""},
        // A mismatch keeps what fits, reports the first mismatch and skips validation.
        {ReadRequest{}, R"({"file_path":"a","start_row":"2"})",
         "cannot decode string into ReadRequest.start_row of type integer", "FilePath=a" + readEmpty.substr(9)},
        {ReadRequest{}, R"({"start_row":"2"})", "cannot decode string into ReadRequest.start_row of type integer", ""},
        {ReadRequest{}, R"({"start_row":1.5,"end_row":true,"file_path":"a"})",
         "cannot decode number 1.5 into ReadRequest.start_row of type integer", "FilePath=a" + readEmpty.substr(9)},
        {ReadRequest{}, R"({"file_path":"a","start_row":1e2})",
         "cannot decode number 1e2 into ReadRequest.start_row of type integer", ""},
        {ReadRequest{}, R"({"file_path":"a","end_row":9223372036854775808})",
         "cannot decode number 9223372036854775808 into ReadRequest.end_row of type integer", ""},
        {ReadRequest{}, R"({"start_col":1,"end_col":"Z","file_path":"a"})",
         "cannot decode number into ReadRequest.start_col of type string",
         "FilePath=a SheetName= StartRow=0 EndRow=0 StartCol= EndCol=Z"},
        {ReadRequest{}, R"({"sheet_name":["a"],"file_path":{}})",
         "cannot decode array into ReadRequest.sheet_name of type string", ""},

        // Write: the list of records.
        {WriteRequest{}, "null", writeFilePathRequired + "\n" + writeDataRequired, ""},
        {WriteRequest{}, R"({"file_path":"x","data":[]})", "", "FilePath=x SheetName= Data=[] StartRow=0 StartCol="},
        {WriteRequest{}, R"({"file_path":"x","data":null})", writeDataRequired, ""},
        {WriteRequest{}, R"({"file_path":"x","data":[],"DATA":null})", "",
         "FilePath=x SheetName= Data=[] StartRow=0 StartCol="},
        {WriteRequest{},
         R"({"data":[{"b":"1","a":"2","b":"3"},null,{"c":null,"d":"\u00e9"}],"file_path":"x","start_row":4,"start_col":"c","sheet_name":"S"})",
         "", "FilePath=x SheetName=S Data=[{b:3,a:2,}{}{c:,d:\u00e9,}] StartRow=4 StartCol=c"},
        {WriteRequest{}, R"({"file_path":"x","data":[{"a":"1"}],"data":[{"b":"2"}]})", "",
         "FilePath=x SheetName= Data=[{b:2,}] StartRow=0 StartCol="},
        {WriteRequest{}, R"({"file_path":"x","data":[{"a":"1","a":null}]})", "",
         "FilePath=x SheetName= Data=[{a:,}] StartRow=0 StartCol="},
        // Records are read into the same storage: nothing of one may show in the next.
        {WriteRequest{}, R"({"file_path":"x","data":[{"a":"1","b":"2"},{"b":"3"},{"c":"4","a":"5"}]})", "",
         "FilePath=x SheetName= Data=[{a:1,b:2,}{b:3,}{c:4,a:5,}] StartRow=0 StartCol="},
        {WriteRequest{}, R"({"file_path":"x","data":{}})",
         "cannot decode object into WriteRequest.data of type array of objects", ""},
        {WriteRequest{}, R"({"file_path":"x","data":[{"a":"1"},1,{"b":"2"}]})",
         "cannot decode number into WriteRequest.data of type object", ""},
        {WriteRequest{}, R"({"file_path":"x","data":[{"a":1,"b":"2","c":[],"d":{"e":"f"}}]})",
         "cannot decode number into WriteRequest.data of type string", ""},
        {WriteRequest{}, R"({"file_path":"x","data":[{"a":true}]})",
         "cannot decode bool into WriteRequest.data of type string", ""},

        // Chart: three required members in member order.
        {ChartRequest{}, "{}", chartRequired, ""},
        {ChartRequest{},
         R"({"file_path":"f","sheet_name":"s","chart_type":"pie","data_range":"A1:B2","title":"t","x_axis_title":"x","y_axis_title":"y"})",
         "", "FilePath=f SheetName=s ChartType=pie DataRange=A1:B2 Title=t XAxisTitle=x YAxisTitle=y"},
        {ChartRequest{}, R"({"File_Path":"f","CHART_TYPE":"col","Data_Range":"A1","X_AXIS_TITLE":"x"})", "",
         "FilePath=f SheetName= ChartType=col DataRange=A1 Title= XAxisTitle=x YAxisTitle="},
        {ChartRequest{}, R"({"file_path":"f","chart_type":"","data_range":"A1:B2"})",
         "Key: 'ChartRequest.ChartType' Error:Field validation for 'ChartType' failed on the 'required' tag", ""},
        {ChartRequest{}, R"({"file_path":"f","chart_type":"line","data_range":5})",
         "cannot decode number into ChartRequest.data_range of type string", ""},
    };
    for (auto& c : cases) {
        // The lambda is instantiated for each alternative, so bindRecord and describe resolve to
        // the actual request type.
        std::visit(
            [&](auto& record) {
                Status status = json::bindRecord(c.body, record);
                // Success is compared as an empty string, so a bind that should have worked prints
                // its error text.
                EXPECT_EQ(status.ok() ? std::string() : status.error(), c.error) << c.body;
                // Checked after failures too: a type mismatch keeps the members that fit, a syntax
                // error leaves the defaults.
                if (!c.members.empty()) {
                    EXPECT_EQ(describe(record), c.members) << c.body;
                }
            },
            c.record);
    }
}

// Wide records index their keys; repeated keys must still keep their first place.
TEST(RequestBinding, WideRecordKeepsFirstPlaceOfRepeatedKeys) {
    // Body and expectation grow together: forty distinct keys first, then the repeats, within the
    // same record.
    std::string body = R"({"file_path":"x","data":[{)";
    std::string expected = "[{";
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        // The trailing comma is needed even after k39, as the repeats follow in the same object.
        body += "\"k" + n + "\":\"" + n + "\",";
        // Places near the start, in the middle and at the end; each stays put but takes the later
        // value, so k17 shows again17 between k16 and k18.
        const bool repeated = i == 3 || i == 17 || i == 39;
        expected += "k" + n + ":";
        expected += repeated ? "again" + n : n;
        expected += ",";
    }
    // Data keys are matched by exact case, unlike member names, so K3 is new and lands behind k39.
    // The second record repeats k3 to show that nothing of the forty keys before it carries over.
    body += R"("k17":"again17","K3":"ignored case is a new key","k3":"again3","k39":"again39"},{"k3":"x","k3":"y"}]})";
    expected += "K3:ignored case is a new key,}{k3:y,}]";
    WriteRequest request;
    ASSERT_TRUE(json::bindRecord(body, request).ok());
    EXPECT_EQ(describe(request.Data), expected);
}

}  // namespace
}  // namespace tabulon
