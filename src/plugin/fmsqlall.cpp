/*
 * Drives a dialog that fetches an SQL script over HTTP for the current draws, shows it in an
 * editor and runs it through a query component. GET builds the request URL, downloads the script
 * and enables Execute when the trimmed reply is non-empty. Execute runs the script, records the
 * affected row count in the shared plugin state and redisplays the summary. state_.ExecuteGuard is
 * set after a run and cleared by a new GET or a panel double-click, and it stops the same script
 * from being executed twice.
 */
#include "plugin/fmsqlall.h"

#include <cstdlib>
#include <stdexcept>

#include "platform/ascii_text.h"
#include "plugin/game_catalogue.h"
#include "plugin/polish_texts.h"
#include "plugin/uri_encoder.h"

namespace veltra::plugin {
namespace {

constexpr const char* kServiceVariable = "ALLSQL_SERVICE";

// Letters, digits and the few marks of a host name, an IPv4 or bracketed IPv6 address and a
// port; anything else (a slash, a query, user information, blanks) is refused.
bool IsPlainHostPort(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string ServiceHost() {
  const char* value = std::getenv(kServiceVariable);
  // An unset or empty variable falls back to the built-in default; a value that is set but invalid
  // throws instead of being used.
  if (value == nullptr || value[0] == '\0') return std::string(kDefaultServiceHost);
  if (!IsPlainHostPort(value)) {
    throw std::invalid_argument(std::string(kServiceVariable) +
                                " must be a host name or address with an optional port, not '" +
                                value + "'");
  }
  return value;
}

// The request text is appended raw; the whole URL is encoded later, in DownloadScript.
std::string RequestUrl(std::string_view host, std::string_view request_text) {
  std::string url = "http://";
  url += host;
  url += kServicePath;
  url += "?data=";
  url += request_text;
  return url;
}

Tfmsqlall::Tfmsqlall(PluginState& state, std::unique_ptr<QueryComponent> query, DialogView& view,
                     HttpClientFactory new_http_client, std::string service_host)
    : state_(state),
      query_(std::move(query)),
      view_(view),
      new_http_client_(std::move(new_http_client)),
      service_host_(std::move(service_host)) {
  query_->SetRequestLive(true);
  query_->SetOnQueryProgress([this](QueryComponent& sender, uint16_t percent, bool& abort) {
    Query1QueryProgress(sender, percent, abort);
  });
  // Execute stays disabled until a download yields a script.
  view_.SetExecuteEnabled(false);
}

std::string Tfmsqlall::Summary() {
  return BuildSummary(*query_, state_.database_directory.Bytes(), state_.draws);
}

void Tfmsqlall::FormShow() {
  view_.SetEditorText(Summary());
  view_.AddEditorLine(texts::kPressGet);
}

void Tfmsqlall::btnGETClick() {
  // Clearing the guard lets the newly fetched script be executed.
  state_.ExecuteGuard = false;
  std::string request = BuildRequestText(state_.draws);
  // Without a host given at construction, the environment is read on every click, and ServiceHost
  // may throw on a bad value.
  std::string host = service_host_.empty() ? ServiceHost() : service_host_;
  std::string status(texts::kConnecting);
  status += host;
  view_.SetStatus(status);
  view_.AddEditorLine(texts::kRequestSent);
  view_.AddEditorLine(texts::kRequestRule);
  // The URL is kept so a double-click on the status bar can show it again.
  last_request_ = RequestUrl(host, request);
  view_.AddEditorLine(last_request_);
  DownloadScript(last_request_);
}

void Tfmsqlall::DownloadScript(const std::string& url) {
  std::string encoded = EncodeUrl(url);
  std::unique_ptr<HttpClient> client = new_http_client_();
  std::string body =
      client->Get(encoded, [this](TWorkMode mode, int64_t count) { HttpWork(mode, count); });
  client.reset();
  view_.SetEditorText(body);
  // The text is read back from the view and trimmed of control characters and spaces, so a reply
  // of only blank lines counts as nothing new.
  std::string trimmed(platform::Trim(view_.EditorText(), platform::IsControlOrSpace));
  view_.SetEditorText(trimmed);
  if (!trimmed.empty()) {
    view_.SetStatus(texts::kReadyToExecute);
    view_.SetExecuteEnabled(true);
  } else {
    view_.SetStatus(texts::kNothingNew);
  }
}

void Tfmsqlall::HttpWork(TWorkMode, int64_t count) {
  std::string status(texts::kReceivedPrefix);
  status += std::to_string(count);
  status += texts::kReceivedSuffix;
  view_.SetStatus(status);
}

void Tfmsqlall::btnExecuteClick() {
  // The guard makes a second click after a run do nothing until a new GET or a panel double-click
  // clears it.
  if (state_.ExecuteGuard) return;
  ExecuteScript(view_.EditorText());
  view_.SetExecuteEnabled(false);
  state_.ExecuteGuard = true;
  // The summary is rebuilt after the run so it reflects the rows just entered.
  view_.SetEditorText(Summary());
  std::string line(texts::kTotalEnteredPrefix);
  line += std::to_string(state_.EnteredCount);
  line += texts::kNewResultsSuffix;
  view_.AddEditorLine(line);
}

void Tfmsqlall::ExecuteScript(std::string_view script) {
  std::string_view trimmed = platform::Trim(script, platform::IsControlOrSpace);
  // An empty script still counts as a run: zero entries, with the guard set.
  if (trimmed.empty()) {
    view_.SetStatus(texts::kNoCurrentDraws);
    state_.EnteredCount = 0;
    state_.ExecuteGuard = true;
    return;
  }
  query_->Close();
  query_->ClearSQL();
  query_->AddSQL(trimmed);
  query_->Execute();
  state_.EnteredCount = query_->AffectedRows();
  std::string status(texts::kEnteredPrefix);
  status += std::to_string(state_.EnteredCount);
  status += texts::kNewResultsSuffix;
  view_.SetStatus(status);
}

void Tfmsqlall::Query1QueryProgress(QueryComponent&, uint16_t percent_done, bool&) {
  std::string status(texts::kProgressPrefix);
  status += std::to_string(percent_done);
  status += texts::kProgressSuffix;
  view_.SetStatus(status);
}

void Tfmsqlall::Panel1DblClick() {
  // Re-enables Execute and clears the guard, so the current editor text can be run again.
  view_.SetExecuteEnabled(true);
  state_.ExecuteGuard = false;
}

void Tfmsqlall::StatusBar1DblClick() { view_.AddEditorLine(last_request_); }

void Tfmsqlall::btnOKClick() { view_.Close(); }

}  // namespace veltra::plugin
