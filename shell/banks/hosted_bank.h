#pragma once
// Hosted banks: a zip of a bank folder served over HTTPS and pinned by the
// SHA-256 of the archive, cached per user under the pin.
//
// The cache is "Halvo/banks" in the user's data folder (platform/user_data.h),
// created with mode 0700. A download is checked against its pin, unpacked into
// a staging folder made exclusively beside its cache folder, and moved into
// place with one rename, so another instance never sees a half-written bank and
// never loses its own staging folder. Everything here runs on the host's main
// thread and blocks it until the transfer and the unpacking have finished; the
// transfer is bounded by the downloader's time-outs and size cap, the unpacking
// by the unpacker's entry and size caps.

#include <string>

#include "platform/https_download.h"
#include "platform/zip_unpack.h"

namespace halvo {

// The cache folder, created with any missing parents; empty when the user's data
// folder cannot be found or the folder cannot be made.
std::string hostedBankCacheRoot();

// Makes url (pinned by sha256, 64 hexadecimal digits) a local bank folder. Empties
// localPath and error first; on success sets localPath to the cached folder, on
// failure sets error to the reason. A folder already cached under the pin is
// reused as found. The second form fetches through downloader and unpacks with
// limits (tests); the first uses the platform's downloader and the shipped limits.
bool fetchHostedBank(const std::string& url, const std::string& sha256, std::string& localPath,
                     std::string& error);
bool fetchHostedBank(const std::string& url, const std::string& sha256, std::string& localPath,
                     std::string& error, platform::HttpsDownloader& downloader,
                     const platform::UnzipLimits& limits);

// This build offers no folder picker: empties path, says so in error, returns false.
bool pickBankFolder(std::string& path, std::string& error);

}  // namespace halvo
