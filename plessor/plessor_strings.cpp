#include "plessor_strings.h"

namespace plessor::text {

const char* const kError007 = "Error007: Device[%d] is not supported by current version\n";
const char* const kError023 = "Error023: Cannot open configuration file: %s";
const char* const kError024 = "Error024: in configuration file line %d, expected ; not found";
const char* const kError025 = "Error025: Syntax error found in configuration file line %d";
const char* const kError026 = "Error026: syntax error in your configuration file, no valid device field found";
const char* const kError028 = "Error028: device[%d] in configuration file, '%s' is not a valid operation\n";
const char* const kError029 = "Error029: device[%d] in configuration file, '%s' is not a valid JEDEC file name\n";
const char* const kError030 = "Error030: device[%d] in configuration file, jedec file '%s' does not exist\n";
const char* const kError031 = "Error031: access to file '%s' is denied";
const char* const kBackupRename = "File '%s' is already exist, rename it to a backup file '%s'";

const char* const kError050 = "Error050: Device[%d], insufficient memory in 'ReadJedecFile'";
const char* const kError051 = "Error051: Device[%d], cannot open JEDEC file '%s'";
const char* const kError052 = "Error052: Device[%d], error in '%s' header start";
const char* const kError053 = "Error053: Device[%d], error in '%s' header end";
const char* const kError054 = "Error054: Device[%d], unknown Q field in jedec file '%s'";
const char* const kError055 = "Error055: Device[%d], unexpected End-Of-File in '%s'";
const char* const kError056 = "Error056: Device[%d], error in '%s' Q field";
const char* const kError057 = "Error057: Device[%d], error in '%s' QF field";
const char* const kError059 = "Error059: Device[%d], error in '%s' C field";
const char* const kError061 = "Error061: Device[%d], error in '%s' F field";
const char* const kError063 = "Error063: Device[%d], fuse location error in '%s'";
const char* const kError065 = "Error065: Device[%d], fuse data error in '%s'";
const char* const kError070 = "Error070: Device[%d], error in '%s' jedec UserID field";
const char* const kError071 = "Error071: Device[%d], error in '%s' X field";
const char* const kError072 = "Error072: Device[%d], error in '%s' G field";
const char* const kError074 = "Error074: Device[%d], unknown field in '%s'";
const char* const kUnsupportedField = "Warning: Device[%d], unsupported field ignored in '%s'";
const char* const kQfMismatch = "Warning: Jedec QF Field in '%s' does not match Device[%d]";
const char* const kChecksumMismatch = "Warning: Device[%d], Jedec Checksum does not match '%s'";
const char* const kKFuseLine = "FUSE:  %s          \n";
const char* const kUserIdFromJed = "UserID from .jed = %X";

const char* const kError076 = "Error076: Device[%d], writing jedec file '%s' header start";
const char* const kError077 = "Error077: Device[%d], writing jedec file '%s' header end";
const char* const kError078 = "Error078: Device[%d], writing jedec file '%s' header text";
const char* const kError079 = "Error079: Device[%d], writing jedec file '%s' default fields";
const char* const kError080 = "Error080: Device[%d], writing jedec file '%s' Q field";
const char* const kError084 = "Error084: Device[%d], writing jedec file '%s' security default";
const char* const kError085 = "Error085: Device[%d], writing '%s' jedec fuse header";
const char* const kError087 = "Error087: Device[%d], writing '%s' fuse start";
const char* const kError088 = "Error088: Device[%d], writing '%s' fuse tail";
const char* const kError092 = "Error092: Device[%d], writing '%s' checksum";
const char* const kError093 = "Error093: Device[%d], writing '%s' UserByte";
const char* const kError094 = "Error094: Device[%d], writing '%s' file tail";
const char* const kError095 = "Error095: Device[%d], writing '%s' file checksum";
const char* const kError096 = "Error096: Device[%d], cannot close file '%s'";
const char* const kHeaderLine = "File for %s %s written on %s";
const char* const kFusesNote = "N  #FUSES *\n";
const char* const kQfField = "   QF%s*\n";
const char* const kDefaultNote = "N  DEFAULT FUSE STATE *\n";
const char* const kDefaultFields = "F%c* X%c*\n";
const char* const kSecurityNote = "N  SECURITY BIT *\n";
const char* const kSecurityField = "G%c*\n";
const char* const kSectionNote = "N %s, %u by %u *\n";
const char* const kFuseLineStart = "L%s%s ";
const char* const kFuseLineEnd = "*\n";
const char* const kChecksumField = "C%s%s*\n";
const char* const kTransmissionChecksum = "%s%s";

const char* const kError011 = "Error011: Insufficient memory for Bitstream in 'InitBitstream'";
const char* const kError040 = "Error040: Insufficient memory in 'BitstreamToJedec'";
const char* const kTranslating = "Translating JEDEC '%s' to Bitstream[%d]...\n";

}  // namespace plessor::text
