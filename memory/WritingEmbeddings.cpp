// The writing memory's vectors: the embedding run over pending samples, the
// reference texts and the mean vector, the place text and the sample score.

#include "core/Logging.h"
#include "core/TextUnits.h"
#include "memory/MemoryText.h"
#include "memory/WritingMemory.h"

#include <algorithm>
#include <cmath>

namespace quen {

const QStringList& WritingMemory::referenceTexts() {
  static const QStringList texts = [] {
    const char* const rows[][4] = {
        {"app.slack.com", "General - Workspace - Slack", "Message #general",
         "reminder that the office is closed on monday"},
        {"app.slack.com", "Direct message - Slack", "Message", "hey, got a sec to look at something?"},
        {"mail.google.com", "Inbox - Gmail", "Message Body", "Thank you for your order. Your receipt is attached."},
        {"mail.google.com", "Re: Introduction - Gmail", "Message Body",
         "Great to meet you last week, let's find a time to talk."},
        {"Mail", "Re: Weekly update", "Message Body", "Here is this week's summary of progress and next steps."},
        {"github.com", "Issue #12 \u00b7 Repository", "Add a comment",
         "Steps to reproduce: open the settings page and click save."},
        {"github.com", "Update README \u00b7 Pull Request #5", "Add a comment",
         "Fixed the typo in the install instructions."},
        {"linear.app", "PROJ-42 Improve onboarding - Linear", "Leave a comment", "We should simplify the first step."},
        {"Messages", "Alex", "iMessage", "running 10 min late, see you soon"},
        {"Messages", "Family", "iMessage", "photos from the weekend are up"},
        {"WhatsApp", "Book club", "Type a message", "what did everyone think of chapter three?"},
        {"docs.google.com", "Q3 planning - Google Docs", "Comment", "Can we add numbers for this section?"},
        {"www.notion.so", "Team wiki", "Write something", "This page explains how we run sprints."},
        {"chatgpt.com", "ChatGPT", "Message ChatGPT", "Explain how this works in simple terms."},
        {"x.com", "Home / X", "Post your reply", "This is such a good point."},
        {"www.linkedin.com", "Messaging | LinkedIn", "Write a message",
         "Thanks for connecting! I'd love to hear about your role."},
        {"Calendar", "New event", "Notes", "Agenda: review roadmap and assign owners"},
        {"app.zoom.us", "Zoom chat", "Type message here", "can everyone see my screen?"},
        {"outlook.live.com", "Re: Budget approval - Outlook", "Message body",
         "Please approve the attached budget by Friday."},
        {"discord.com", "#general | Community", "Message #general", "welcome everyone, intro yourselves below"},
    };
    QStringList out;
    for (const auto& row : rows) {
      QStringList lines;
      for (const char* part : row) lines << QString::fromUtf8(part);
      out << lines.join(u'\n');
    }
    return out;
  }();
  return texts;
}

QString WritingMemory::placeText(const QString& site, const QString& title, const QString& field,
                                 const QString& replyingTo) {
  QStringList parts;
  for (const QString& part : {site, title, field, graphemeSuffix(replyingTo, 300)}) {
    const QString c = memory::collapse(part);
    if (!c.isEmpty()) parts << c;
  }
  return parts.join(u'\n');
}

void WritingMemory::startEmbedding() {
  if (embedding_) return;
  embedding_ = true;
  embedder_.modelID(this, [this](WindowEmbedder::Identified answer) {
    if (!answer.modelID) {
      setProblem(answer.problem);
      finishRun();
      return;
    }
    setProblem(QString());
    const QString id = *answer.modelID;
    if (embedderID_ == id && !referenceVectors_.empty()) return embedPending(id);
    embedder_.embed(referenceTexts(), this, [this, id](WindowEmbedder::Embedded refs) {
      referenceVectors_.clear();
      if (refs.vectors)
        for (const std::optional<Vector>& v : *refs.vectors)
          if (v) referenceVectors_.push_back(*v);
      embedderID_ = id;
      embedPending(id);
    });
  });
}

void WritingMemory::embedPending(QString modelID) {
  std::vector<RecordId> pending;
  for (const WritingSample& s : samples_)
    if (!s.vector || s.embedder != modelID) pending.push_back(s.id);
  if (pending.empty()) {
    updateMean();
    cachedPicks_.clear();
    finishRun();
    return;
  }
  embedChunk(std::move(modelID), std::move(pending), 0);
}

void WritingMemory::embedChunk(QString modelID, std::vector<RecordId> pending, size_t from) {
  if (from >= pending.size()) {
    saveVectors();
    updateMean();
    cachedPicks_.clear();
    qCInfo(logCategory("writing"), "Embedded %ld writing sample(s)", long(pending.size()));
    finishRun();
    return;
  }
  const size_t to = std::min(pending.size(), from + size_t(embedBatch));
  std::vector<RecordId> ids(pending.begin() + qsizetype(from), pending.begin() + qsizetype(to));
  QStringList texts;
  for (RecordId id : ids) {
    // A sample forgotten since the list was made has no place to embed; its
    // position still takes a text so the answer lines up.
    const WritingSample* s = sampleWithID(id);
    texts << (s ? placeText(s->site, s->title, s->field, s->replyingTo) : QString());
  }
  embedder_.embed(texts, this, [=, this](WindowEmbedder::Embedded answer) {
    if (!answer.vectors) return finishRun();
    for (size_t i = 0; i < ids.size() && i < answer.vectors->size(); ++i) {
      const std::optional<Vector>& v = (*answer.vectors)[i];
      WritingSample* s = sampleWithID(ids[i]);
      if (!v || s == nullptr) continue;
      s->vector = vectorBytes(*v);
      s->embedder = modelID;
      vectors_[s->id] = *v;
      if (std::find(unsaved_.begin(), unsaved_.end(), s->id) == unsaved_.end()) unsaved_.push_back(s->id);
    }
    embedChunk(modelID, pending, to);
  });
}

void WritingMemory::finishRun() {
  embedding_ = false;
  emit embeddingFinished();
}

void WritingMemory::saveVectors() {
  if (!store_) return;
  std::vector<WritingSample> changed;
  for (RecordId id : unsaved_)
    if (const WritingSample* s = sampleWithID(id)) changed.push_back(*s);
  if (store_->saveVectors(changed)) unsaved_.clear();
}

void WritingMemory::updateMean() {
  std::vector<const Vector*> collected;
  for (const auto& [id, v] : vectors_) collected.push_back(&v);
  if (collected.size() < 20)
    for (const Vector& v : referenceVectors_) collected.push_back(&v);
  if (collected.size() < 20) return setMean(std::nullopt);
  const size_t d = collected.front()->size();
  Vector sum(d, 0.0f);
  float count = 0;
  for (const Vector* v : collected) {
    if (v->size() != d) continue;
    for (size_t k = 0; k < d; ++k) sum[k] += (*v)[k];
    count += 1;
  }
  for (float& x : sum) x /= count;
  setMean(std::move(sum));
}

WritingMemory::Scored WritingMemory::sampleScore(const WritingSample& sample, const Vector& v, const Vector& query,
                                                 const QString& site, const QDateTime& now) const {
  const float c = cosine(centred(v, mean_ ? &*mean_ : nullptr), query);
  const float b = sample.site == site ? 0.08f : 0.0f;
  const float days = float(double(sample.createdAt.msecsTo(now)) / 1000.0 / 86400.0);
  const float r = 0.04f * std::exp(days / -30.0f);
  const float a = float(sample.acceptedShare) * -0.15f;
  return {c, ((c + b) + r) + a};
}

std::vector<WritingMemory::Pick> WritingMemory::scoreSamples(const Vector& query, const QString& site) const {
  const Vector q = centred(query, mean_ ? &*mean_ : nullptr);
  const QDateTime now = clock_.now();
  std::vector<Pick> picks;
  for (const WritingSample& s : samples_) {
    const auto v = vectors_.find(s.id);
    if (v != vectors_.end()) picks.push_back({s, sampleScore(s, v->second, q, site, now).score});
  }
  std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.score > b.score; });
  return picks;
}

std::vector<WritingMemory::Pick> WritingMemory::similarSamples(const WritingSample& sample) const {
  const auto v = vectors_.find(sample.id);
  if (v == vectors_.end()) return {};
  std::vector<Pick> picks = scoreSamples(v->second, sample.site);
  std::erase_if(picks, [&](const Pick& p) { return p.sample.id == sample.id; });
  return picks;
}

}  // namespace quen
