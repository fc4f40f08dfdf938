#pragma once
// Locking a PDF with a password.

#include <string>
#include <string_view>

#include "core/tools/tool_error.h"

namespace vellumark {

// Encrypts a PDF with the standard security handler, version 4 revision 4, AES with a
// 128-bit key for streams, strings and metadata; the password as typed is both the user
// and the owner password, and every permission is granted. A document without an ID gets
// one from the SHA-256 digest of the input. A password typed in characters that the PDF
// password encoding (PDFDocEncoding) has is stored in that encoding, as viewers expect.
// Errors: Other("Type a password first.") for an empty or blank password, the errors of
// load_pdf, Other("Couldn't lock the PDF (…).") and Other("Couldn't save the PDF (…).").
ToolResult<std::string> lock_pdf(std::string_view bytes, const std::string& password);

}  // namespace vellumark
