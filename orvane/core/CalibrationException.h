#pragma once
// Cuts a white-balance, greyscale or gamma run short with a code the run reports to the host:
// 5 luminance below 50 cd/m2, 6 target luminance not reachable, 9 wrong display kind.
#include <cstdint>
#include <exception>

class CalibrationException : public std::exception {
public:
    explicit CalibrationException(int code);
    CalibrationException(const CalibrationException& other);
    ~CalibrationException() override;

    int GetErrorCode() const;

    std::int32_t m_code;
};
