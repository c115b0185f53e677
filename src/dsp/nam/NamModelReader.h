#pragma once
// Reads the JSON text of a neural amp model file in one pass without building a document of all of
// it: the top-level "weights" list goes straight into 32-bit floats, and of the rest only what the
// loader reads is kept (the known keys at the top level, in "metadata", in "config" and in its layer
// objects; the first entries of the layer and dilation lists, enough to tell when a list is too long;
// a list or object where a single value belongs keeps only its JSON type). Whatever the file holds,
// what is kept stays small, and the loader gives the same model or the same error as from the whole
// document.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <istream>
#include <optional>
#include <vector>

namespace nam
{
// A "weights" list as the loader takes it: its entry count, the entries as floats (kept up to
// maxModelWeights) and the JSON type of the first entry that is not a number.
struct ListedWeights
{
    size_t count = 0;
    std::vector<float> values;
    std::optional<nlohmann::json::value_t> firstFault;
};

struct ModelText
{
    nlohmann::json file;                  // what the loader reads; a "weights" list is left empty here
    std::optional<ListedWeights> weights; // that list, when the last "weights" key held one
};

// 32-bit float of a weight; values beyond the float range become infinities.
float WeightValue (double value);

// The list of a parsed document's "weights" value; a value that is not a list throws the JSON
// reader's type error.
ListedWeights ListWeights (const nlohmann::json& list);

// Reads one JSON value from the stream; what follows it is left unread. Text that is not JSON throws
// the JSON reader's parse error, as parsing it into a document does. textBytes, the text's length
// when known (else 0), sizes the weights list once.
ModelText ReadModelText (std::istream& stream, size_t textBytes = 0);
} // namespace nam
