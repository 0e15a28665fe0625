#include "orvane/core/CalibrationException.h"

CalibrationException::CalibrationException(int code) : std::exception(), m_code(code) {}

CalibrationException::CalibrationException(const CalibrationException& other)
    : std::exception(other), m_code(other.m_code) {}

CalibrationException::~CalibrationException() = default;

int CalibrationException::GetErrorCode() const { return m_code; }
