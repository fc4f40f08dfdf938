/*
 * Turns PDF bytes and a password into an encrypted PDF in memory. The password is checked first,
 * then load_pdf opens the input, a missing ID is added to the trailer, and a qpdf writer is set up
 * and run. Setup and writing fail with different messages, so they sit in separate try blocks.
 */
#include "core/tools/pdf_lock.h"

#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include "core/base/unicode.h"
#include "core/tools/pdf_document.h"

namespace vellumark {
namespace {

std::string sha256(std::string_view bytes) {
  std::shared_ptr<QPDFCryptoImpl> crypto = QPDFCryptoProvider::getImpl();
  crypto->SHA2_init(256);
  crypto->SHA2_update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  crypto->SHA2_finalize();
  return crypto->SHA2_digest();
}

// Revision 4 passwords are PDFDocEncoding bytes: a viewer turns the typed text into them
// before it tries the password. Text outside that encoding is kept as its UTF-8 bytes.
std::string password_bytes(const std::string& password) {
  // The conversion fails if a character has no place in the encoding. An ä typed as the bytes C3
  // A4 becomes the single byte E4.
  std::string encoded;
  if (QUtil::utf8_to_pdf_doc(password, encoded)) return encoded;
  return password;
}

}  // namespace

ToolResult<std::string> lock_pdf(std::string_view bytes, const std::string& password) {
  // Trimming serves this check only; the password itself keeps its outer spaces.
  if (trim(password).empty()) return tool_fail(ToolError::other("Type a password first."));
  // The library takes C strings: a zero byte would silently shorten the password.
  if (password.find('\0') != std::string::npos)
    return tool_fail(
        ToolError::other("Couldn't lock the PDF (a password can't hold a zero character)."));
  auto doc = load_pdf(bytes);
  if (!doc) return std::unexpected(doc.error());

  // The optional lets the writer be built inside the first try block and still be there for the
  // second.
  std::optional<QPDFWriter> writer;
  try {
    QPDFObjectHandle trailer = doc->pdf().getTrailer();
    // The ID goes into the encryption key, so it must be in place before the encryption is set up
    // below.
    if (!trailer.hasKey("/ID")) {
      const std::string id = sha256(bytes).substr(0, 16);
      QPDFObjectHandle ids = QPDFObjectHandle::newArray();
      ids.appendItem(QPDFObjectHandle::newString(id));
      ids.appendItem(QPDFObjectHandle::newString(id));
      trailer.replaceKey("/ID", ids);
    }
    const std::string key = password_bytes(password);
    writer.emplace(doc->pdf());
    writer->setOutputMemory();
    // Streams are passed on in the form they have, neither decoded nor compressed again.
    writer->setDecodeLevel(qpdf_dl_none);
    writer->setCompressStreams(false);
    writer->setR4EncryptionParametersInsecure(key.c_str(), key.c_str(), true, true, true, true,
                                              true, true, qpdf_r3p_full, true, true);
  } catch (const std::exception& e) {
    return tool_fail(ToolError::other(std::string("Couldn't lock the PDF (") + e.what() + ")."));
  }
  try {
    writer->write();
    std::shared_ptr<Buffer> buffer = writer->getBufferSharedPointer();
    // The size is passed along because encrypted output contains zero bytes.
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    return tool_fail(ToolError::other(std::string("Couldn't save the PDF (") + e.what() + ")."));
  }
}

}  // namespace vellumark
