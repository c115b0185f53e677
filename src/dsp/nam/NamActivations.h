#pragma once
// The named activation functions that model layers apply to their values in place, and the
// process-wide fast mode that swaps tanh for a rational approximation.

#include <string>

namespace nam::activations
{
class Activation
{
public:
    virtual ~Activation() = default;
    virtual void Apply (float* values, long count) const = 0;

    // The activation registered under name ("Tanh", "Hardtanh", "Fasttanh", "ReLU", "Sigmoid"), or
    // nullptr for any other name. In fast mode "Tanh" gives the "Fasttanh" object.
    static const Activation* Get (const std::string& name);

    // One-way, process-wide switch into fast mode.
    static void UseFastTanh();
    static bool FastTanhEnabled();
};

class ActivationTanh final : public Activation
{
public:
    void Apply (float* values, long count) const override;
};
class ActivationHardTanh final : public Activation
{
public:
    void Apply (float* values, long count) const override;
};
class ActivationFastTanh final : public Activation
{
public:
    void Apply (float* values, long count) const override;
};
class ActivationReLU final : public Activation
{
public:
    void Apply (float* values, long count) const override;
};
class ActivationSigmoid final : public Activation
{
public:
    void Apply (float* values, long count) const override;
};

float FastTanh (float x);
// The tanh and logistic sigmoid that recurrent cells use: the fast forms once fast mode is on.
float CellTanh (float x);
float CellSigmoid (float x);
} // namespace nam::activations
