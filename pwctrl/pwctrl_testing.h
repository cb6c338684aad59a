// Test hooks of the password control; never included by the program.
#pragma once

// Makes the password control's n-th allocation from now fail (1 = the very next one); 0 stops failing.
void PasswordCtrlTesting_FailAllocation(int n);
// Number of password-control records alive now.
int PasswordCtrlTesting_LiveRecords();
