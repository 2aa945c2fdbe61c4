#pragma once
// The saved file image: a whole intermediate-language file, with every
// record reachable from it, and the two id counters, in a compact binary
// format of our own.
//
// Format (all integers LEB128, signed ones zigzag-encoded):
//   "ZOPIMAGE", format version, saved nextVID, saved nextCompinfoKey,
//   the number of records of each shared kind, the file, the contents of
//   every record, an end marker, and a CRC-32 of everything before it.
// Shared records (varinfo, compinfo, stmt, ...) are stored once and referred
// to by number, so sharing and cycles come back as they were. Immutable
// values (types, expressions, ...) are stored once per node as well and
// referred to by number when met again.
//
// The reader checks the magic number, the version, every length, tag and
// reference, and that every record is filled exactly once. A damaged or
// foreign file raises ImageError with a clear text and changes nothing.

#include <cstdio>
#include <string>
#include <string_view>

#include "errormsg.h"
#include "zop/core.h"

namespace Zop {

// A file that cannot be written, read or understood.
class ImageError : public Errormsg::Failure {
 public:
  using Errormsg::Failure::Failure;
};

inline constexpr std::string_view imageMagic = "ZOPIMAGE";
inline constexpr unsigned imageVersion = 1;

// The image as bytes, and the file read back from bytes (the counters are
// returned, not installed). Both raise ImageError.
std::string encodeImage(const file* f);
struct decodedImage {
  file* f;
  int savedNextVID;
  int savedNextCompinfoKey;
};
decodedImage decodeImage(std::string_view bytes);
// The image with its checksum recomputed (for tests that hand the reader
// altered contents).
std::string resealImage(std::string bytes);

void saveBinaryFileChannel(const file* f, std::FILE* out);
// Writes the image to the named file (created or truncated); a failed write
// removes the partial file and raises ImageError.
void saveBinaryFile(const file* f, const std::string& name);

// Reads a file saved by saveBinaryFile. Refused (ImageError, nothing
// changed) when ids have been handed out since start-up, since the loaded
// records would then share numbers with live ones. On success the counters
// are raised to at least the saved values.
file* loadBinaryFile(const std::string& name);

// Takes the counters' values as the start values that loadBinaryFile
// expects; called once start-up is complete.
void recordImageStartIds();

}  // namespace Zop
