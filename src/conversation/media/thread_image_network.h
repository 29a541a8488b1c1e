#pragma once

// Pictures that agents name by a web address. Only https is fetched (plain
// http only from this machine's loopback), without cookies or credentials
// (a user part of the address is dropped), following redirects only to
// https, and at most 64 MiB of body.

#include "async/future.h"
#include "conversation/media/thread_image_record.h"

#include <QUrl>

#include <cstdint>

namespace tandrel::chat {

inline constexpr std::int64_t kThreadNetworkImageMaxBytes = std::int64_t(64) << 20;

// Whether the view shows `url` as a network picture ("http" or "https").
[[nodiscard]] bool isNetworkImageUrl(const QString& url);
// Whether the address may be fetched at all.
[[nodiscard]] bool isFetchableNetworkImageUrl(const QUrl& url);

// The picture's bytes, typed as SVG when its path says so (else the answer's
// type, else "image/png"); fails for an address that may not be fetched, a
// status other than 2xx, a failed or oversized transfer.
[[nodiscard]] async::Task<ThreadImageRecord> fetchThreadNetworkImage(QUrl url);

}  // namespace tandrel::chat
