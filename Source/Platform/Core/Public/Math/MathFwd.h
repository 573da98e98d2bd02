#pragma once

// Forward declarations of the math types, for headers that only pass them by reference.

template <typename T> struct TVector;
template <typename T> struct TVector4;
template <typename T> struct TQuat;
template <typename T> struct TBox;
template <typename T> struct TPlane;
struct FRotator;
struct FTransform;
struct FLinearColor;
struct FColor;

using FVector = TVector<double>;
using FVector3f = TVector<float>;
using FVector4f = TVector4<float>;
using FQuat = TQuat<double>;
using FQuat4f = TQuat<float>;
using FBox3f = TBox<float>;
using FPlane4f = TPlane<float>;
