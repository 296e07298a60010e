// Validates the OpenAPI document named on the command line; prints "valid" or the problems.
const SwaggerParser = require("@apidevtools/swagger-parser");

SwaggerParser.validate(process.argv[2])
  .then(() => console.log("valid"))
  .catch((error) => {
    console.error(error.message);
    process.exit(1);
  });
