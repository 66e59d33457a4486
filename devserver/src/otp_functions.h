#pragma once

#include "function_types.h"

namespace devserver {

// The verification-code functions. Each answers {"success": true, ...} with status 200,
// or {"success": false, "code", "message", ...} with a 4xx status.
//
// send-otp {"phone","purpose"}: draws a six-digit code, keeps only its keyed hash, and
//   "sends" the SMS (our log and the test outbox). Answers "expiresIn".
// verify-otp {"phone","code","purpose"}: counts the attempt; a right code is used up and
//   gives a one-time "verificationTicket".
// complete-registration {"phone","name","email","password","verificationTicket"}: creates
//   the account and uses up the ticket, both or neither.
// complete-password-reset-id {"phone","newPassword","verificationTicket"}: sets the new
//   password, ends the user's sessions and uses up the ticket, all or nothing.
FunctionReply runSendOtp(ServerContext& context, const FunctionCall& call);
FunctionReply runVerifyOtp(ServerContext& context, const FunctionCall& call);
FunctionReply runCompleteRegistration(ServerContext& context, const FunctionCall& call);
FunctionReply runCompletePasswordReset(ServerContext& context, const FunctionCall& call);

}  // namespace devserver
