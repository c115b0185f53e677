/*
 * Applies activation functions to arrays in place and hands out shared instances by name. One
 * atomic flag selects fast mode: Get consults it at lookup, so a pointer obtained earlier keeps
 * its function, while the cell functions consult it on every call.
 */
#include "dsp/nam/NamActivations.h"

#include <atomic>
#include <cmath>

namespace nam::activations
{
namespace
{
std::atomic<bool> fastMode { false };

const ActivationTanh tanhActivation;
const ActivationHardTanh hardTanhActivation;
const ActivationFastTanh fastTanhActivation;
const ActivationReLU reluActivation;
const ActivationSigmoid sigmoidActivation;
} // namespace

float FastTanh (float x)
{
    const float a = std::fabs (x);
    const float x2 = x * x;
    // The rest of the fraction depends only on the size of x, so the leading factor x makes the
    // curve odd. Near zero the slope is 2.4555075 / 2.4450665, about 1.004.
    return x * (2.4555075f + 2.4555075f * a + (0.89322984f + 0.82122666f * a) * x2)
           / (2.4450665f + (2.4450665f + x2) * std::fabs (x + 0.8146427f * x * a));
}

float CellTanh (float x)
{
    return fastMode.load (std::memory_order_relaxed) ? FastTanh (x) : std::tanh (x);
}

float CellSigmoid (float x)
{
    if (fastMode.load (std::memory_order_relaxed))
        return (FastTanh (x * 0.5f) + 1.0f) * 0.5f;
    return 1.0f / (1.0f + std::exp (-x));
}

void ActivationTanh::Apply (float* v, long n) const
{
    for (long i = 0; i < n; ++i)
        v[i] = std::tanh (v[i]);
}

void ActivationHardTanh::Apply (float* v, long n) const
{
    for (long i = 0; i < n; ++i)
        v[i] = v[i] < -1.0f ? -1.0f : (v[i] > 1.0f ? 1.0f : v[i]);
}

void ActivationFastTanh::Apply (float* v, long n) const
{
    for (long i = 0; i < n; ++i)
        v[i] = FastTanh (v[i]);
}

void ActivationReLU::Apply (float* v, long n) const
{
    // A NaN fails the comparison and becomes 0, whereas the hard tanh passes it on.
    for (long i = 0; i < n; ++i)
        v[i] = v[i] > 0.0f ? v[i] : 0.0f;
}

void ActivationSigmoid::Apply (float* v, long n) const
{
    for (long i = 0; i < n; ++i)
        v[i] = 1.0f / (1.0f + std::exp (-v[i]));
}

const Activation* Activation::Get (const std::string& name)
{
    if (name == "Tanh")
        return fastMode.load() ? static_cast<const Activation*> (&fastTanhActivation) : &tanhActivation;
    if (name == "Hardtanh")
        return &hardTanhActivation;
    if (name == "Fasttanh")
        return &fastTanhActivation;
    if (name == "ReLU")
        return &reluActivation;
    if (name == "Sigmoid")
        return &sigmoidActivation;
    return nullptr;
}

void Activation::UseFastTanh()
{
    fastMode.store (true);
}

bool Activation::FastTanhEnabled()
{
    return fastMode.load();
}
} // namespace nam::activations
