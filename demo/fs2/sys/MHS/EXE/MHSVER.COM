MHS version utility
MHS-Version: 1.51
