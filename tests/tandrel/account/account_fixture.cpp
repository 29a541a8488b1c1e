/*
 * Turns the end of an account call into one line of text, so that tests can compare successes and
 * failures alike as strings. A scripted answer is queued on the fixture's server, the call is made
 * through the fixture's client, and its future is pumped until it ends. Table rows go through the
 * same path and also check the request the server recorded. Server and client are shared by the
 * calls of a test, so recorded requests accumulate.
 */
#include "account_fixture.h"

namespace tandrel::testing {

std::string outcomeOf(const async::Future<std::string>& future) {
  pumpUntil([&] { return future.isDone(); });
  // Asked again because the pump's result is dropped: it may have given up at its time bound with
  // the future still pending.
  if (!future.isDone()) return "timed out";
  if (!future.hasError()) return "ok: " + future.get();
  try {
    // Handlers are tried in order, so the specific account errors must stay above
    // `TandrelException`, and `std::exception` last, or a broader one would take their place.
    std::rethrow_exception(future.error());
  } catch (const NotFoundException& e) {
    return "NotFound: " + e.message();
  } catch (const ForbiddenException& e) {
    return "Forbidden: " + e.message();
  } catch (const NameInUseException& e) {
    return "NameInUse: " + e.message();
  } catch (const TandrelException& e) {
    return "Tandrel: " + e.message();
  } catch (const TypeError& e) {
    return std::string("TypeError: ") + e.what();
  } catch (const FormatError& e) {
    return std::string("FormatError: ") + e.what();
  } catch (const TransportException& e) {
    return std::string("Transport: ") + e.what();
  } catch (const ArgumentError& e) {
    return std::string("Argument: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("Error: ") + e.what();
  }
}

std::string headerOf(const HttpRequest& request, std::string_view name) {
  const QByteArrayView view(name.data(), qsizetype(name.size()));
  // A missing header reads "(none)", which keeps it apart from one sent with an empty value.
  return request.hasHeader(view) ? request.header(view).toStdString() : "(none)";
}

std::string AccountClientTest::run(const Call& call, const ScriptedAnswer& answer) {
  HttpAnswer scripted;
  scripted.status = answer.status;
  scripted.contentType = QByteArray::fromStdString(answer.contentType);
  scripted.body = QByteArray::fromStdString(answer.body);
  // Queued before the call starts, so the answer is there when the request arrives.
  server.enqueue(scripted);
  return outcomeOf(call(client));
}

void AccountClientTest::checkRows(const std::vector<CallRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto before = server.requests().size();
    const auto outcome = run(row.call, row.answer);
    // Exactly one new request per row; stopping here also keeps `back()` from reading an empty
    // list or an earlier row's request.
    ASSERT_EQ(server.requests().size(), before + 1);
    const auto& request = server.requests().back();
    EXPECT_EQ(request.method.toStdString(), row.method);
    EXPECT_EQ(request.target.toStdString(), row.target);
    EXPECT_EQ(request.body.toStdString(), row.body);
    EXPECT_EQ(headerOf(request, "Content-Type"), row.contentType);
    // An outcome without a colon names only the kind of error: "TypeError" is compared with the
    // first 10 characters, colon included. Otherwise the whole text must match.
    if (row.outcome.find(':') == std::string::npos) {
      EXPECT_EQ(outcome.substr(0, row.outcome.size() + 1), row.outcome + ":") << outcome;
    } else {
      EXPECT_EQ(outcome, row.outcome);
    }
  }
}

}  // namespace tandrel::testing
