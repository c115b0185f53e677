#pragma once
// A delay line of fixed room with feedback and a feed-forward tap. It keeps the history d of its
// line, d[n] = x[n] + feedback d[n - D], and outputs y[n] = blend d[n] + feedforward d[n - D].
// A new line is silent with D = 100, blend 0, feedback 0 and feedforward 1.
//
// Plain numeric code: the history is allocated at construction; the setters and Process allocate
// nothing. A line belongs to one thread.
#include <vector>

namespace strumvex
{
class FixedDelayLine
{
public:
    static constexpr const char* kDelayNotPositive = "Delay must be strictly positive";
    static constexpr const char* kDelayTooLong = "Delay must be less than delay line size";
    static constexpr const char* kFeedbackDiverges = "Feedback must be between -1 and 1 to avoid divergence";

    // room: the history length L in samples (at least 1).
    explicit FixedDelayLine (int room);

    // Each returns null when the setting is taken, else the refusal text; a refused setting leaves
    // the line as it was. D must lie in [1, L), the feedback's magnitude below 1.
    const char* SetDelay (int samples);
    const char* SetFeedback (float value);
    void SetBlend (float value) { blend = value; }
    void SetFeedforward (float value) { feedforward = value; }

    int GetRoom() const { return (int) history.size(); }
    int GetDelay() const { return delay; }
    float GetFeedback() const { return feedback; }
    float GetFeedforward() const { return feedforward; }

    // Silences the history.
    void Clear();
    // n samples from in to out (they may be the same array).
    void Process (const float* in, float* out, int n);

private:
    std::vector<float> history;
    int writePosition = 0;
    int delay = 100;
    float blend = 0.0f, feedback = 0.0f, feedforward = 1.0f;
};
} // namespace strumvex
